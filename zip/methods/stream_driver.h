// What the library-backed decoders share: the loop that feeds a streaming
// decoder the entry's compressed bytes block by block and hands what it
// makes to the pipeline's output buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoding/pipeline.h"

namespace zipmethods {

enum class TStep {
  More,     // went on; call again
  End,      // the data's end was reached
  Damaged,  // the data does not decode
};

// `step(in, inLength, out, outLength, inputEnded)` runs the decoder once:
// it advances `in` and `out` and lowers the two lengths by what it took and
// made. `inputEnded` says that no compressed byte follows those in `in`.
// A call that neither takes nor makes a byte once the input has ended
// means the data was cut short. `in` and `inLength` may hold the rest of
// an input block the caller already took from (a header's).
template <class Step>
zipcomp::TDecodeEnd DriveDecoder(zipcomp::TDecodePipeline& pipeline, Step&& step, const uint8_t* in = nullptr,
                                 size_t inLength = 0) {
  bool ended = false;
  for (;;) {
    if (inLength == 0 && !ended && !pipeline.TakeInput(in, inLength)) {
      ended = true;
      in = nullptr;
      inLength = 0;
    }
    size_t room = 0;
    uint8_t* out = pipeline.OutputSpace(room);
    size_t outLeft = room;
    const size_t inBefore = inLength;
    const TStep r = step(in, inLength, out, outLeft, ended);
    pipeline.Produced(room - outLeft);
    if (r == TStep::End) return zipcomp::TDecodeEnd::Completed;
    if (r == TStep::Damaged) return zipcomp::TDecodeEnd::Damaged;
    if (ended && inLength == inBefore && outLeft == room) return zipcomp::TDecodeEnd::Truncated;
  }
}

}  // namespace zipmethods
