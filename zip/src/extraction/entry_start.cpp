// What comes before an entry's data is decoded: the data found behind the
// local header, the password checked, the overwrite rule's verdict.
#include "extraction/entry_start.h"

#include <cstring>

#include "base/zipformat.h"
#include "extraction/output_files.h"

namespace zipcomp {

bool SeekEntryData(TStream& stream, uint64_t offset, uint16_t& nameLength, uint16_t& extraLength,
                   std::vector<uint8_t>* extra) {
  uint8_t local[zipformat::local::kSize] = {};
  const bool read = offset <= static_cast<uint64_t>(INT64_MAX) &&
                    stream.Seek(static_cast<int64_t>(offset), SeekOrigin::Begin) >= 0 &&
                    stream.ReadFully(local, sizeof local);
  nameLength = static_cast<uint16_t>(local[zipformat::local::kNameLength] |
                                     local[zipformat::local::kNameLength + 1] << 8);
  extraLength = static_cast<uint16_t>(local[zipformat::local::kExtraLength] |
                                      local[zipformat::local::kExtraLength + 1] << 8);
  // A short distance is read over rather than sought: the buffered archive
  // stream keeps its read-ahead then, which usually holds the data already.
  constexpr int64_t kReadOverLimit = 2048;
  const int64_t distance = int64_t{nameLength} + (extra != nullptr ? 0 : extraLength);
  if (distance > kReadOverLimit) {
    stream.Seek(distance, SeekOrigin::Current);
  } else if (distance > 0) {
    uint8_t scratch[kReadOverLimit];
    stream.Read(scratch, distance);
  }
  if (extra == nullptr) return read;
  extra->assign(extraLength, 0);
  return (extraLength == 0 || stream.ReadFully(extra->data(), extraLength)) && read;
}

bool PasswordFits(TDecodePipeline& pipeline, TStream& stream, int aesStrength, const std::string& password,
                  uint8_t traditionalCheck) {
  if (aesStrength != 0) return pipeline.CheckAesPassword(stream, aesStrength, password);
  return pipeline.CheckTraditionalHeader(stream, password) == traditionalCheck;
}

TRuleVerdict OverwriteRuleVerdict(TUZOverwriteMode mode, uint32_t entryTime, const platform::WideString& fname) {
  // Always writes whether or not a file is there: no need to look.
  if (mode == Always || !platform::IsExistingFile(fname)) return TRuleVerdict::Write;
  if (mode == Never) return TRuleVerdict::Keep;
  if (mode == Prompt) return TRuleVerdict::Ask;
  const int64_t existing = platform::FileDosDateTime(fname);
  const int order = outputfiles::CompareDosDateTimes(entryTime, static_cast<uint32_t>(existing));
  const bool write = mode == ifNewer ? order > 0 : mode == ifOlder ? order < 0 : order != 0;
  return write ? TRuleVerdict::Write : TRuleVerdict::Keep;
}

}  // namespace zipcomp
