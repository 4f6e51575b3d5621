// What every entry goes through before its data is decoded, the same on the
// calling thread of UnZip and on a worker decoding ahead: finding the data
// behind the local header, checking the password on the encryption header,
// and the overwrite rule's verdict on what stands at the entry's name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/streams.h"
#include "decoding/pipeline.h"
#include "platform/platform.h"
#include "zipextractor.h"

namespace zipcomp {

// Reads the local header at `offset` and leaves the stream at the entry's
// data, past the local name and extra field; with `extra`, the extra field
// is read into it on the way. Only the two lengths are taken: a header that
// is not there shows in the decoding. False when the header (or the extra
// field asked for) could not be read whole; the lengths are then what was
// read, the rest zero.
bool SeekEntryData(TStream& stream, uint64_t offset, uint16_t& nameLength, uint16_t& extraLength,
                   std::vector<uint8_t>* extra = nullptr);

// Whether `password` fits an encrypted entry whose data the stream stands
// at: AES by its verifier, the traditional cipher by the byte its header
// decrypts to (`traditionalCheck`). The pipeline's keys then stand ready.
// After a traditional check the stream is past the header either way; a
// failed AES check leaves it where the salt starts.
bool PasswordFits(TDecodePipeline& pipeline, TStream& stream, int aesStrength, const std::string& password,
                  uint8_t traditionalCheck);

// What the overwrite rule says of an entry (its DOS time `entryTime`) whose
// file would go to `fname`, without any event: write it, keep what is
// there, or ask (Prompt). Raises the platform's date error when a time has
// no calendar form.
enum class TRuleVerdict { Write, Keep, Ask };
TRuleVerdict OverwriteRuleVerdict(TUZOverwriteMode mode, uint32_t entryTime, const platform::WideString& fname);

}  // namespace zipcomp
