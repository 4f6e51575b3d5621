// PPMd (method 98): variant I, revision 1, through the model of
// ppmd_model.*. The entry's data starts with two bytes, little-endian: the
// model order - 1 (bits 0 to 3), the memory in MB - 1 (bits 4 to 11) and
// the way the model goes on when its memory is full (bits 12 to 15; 0:
// it starts again, 1: it is cut back). The range coder's bytes follow; the data ends at the
// entry's uncompressed size (or at the end mark).
#include <memory>

#include "library_decoders.h"
#include "ppmd_model.h"
#include "zipextractor.h"

namespace zipmethods {

namespace {

// Bytes the range decoder may take past the data's end (as zeros) before
// the data counts as cut short.
constexpr uint32_t kOverrunSlack = 4;

class TPpmdDecoder final : public zipcomp::TMethodDecoder {
 public:
  zipcomp::TDecodeEnd Decode(zipcomp::TDecodePipeline& pipeline, uint16_t) override {
    const uint8_t* in = nullptr;
    size_t inLength = 0;
    uint32_t overrun = 0;
    auto next = [&]() -> uint32_t {
      if (inLength == 0 && !pipeline.TakeInput(in, inLength)) {
        ++overrun;
        return 0;
      }
      --inLength;
      return *in++;
    };
    const uint32_t low = next();
    const uint32_t high = next();
    if (overrun != 0) return zipcomp::TDecodeEnd::Truncated;
    const unsigned parameters = low | high << 8;
    const unsigned order = (parameters & 0xF) + 1;
    const uint32_t memory = (((parameters >> 4) & 0xFF) + 1) << 20;
    const unsigned restore = parameters >> 12;
    if (order < TPpmdModel::kMinOrder || !TPpmdModel::Restorable(restore)) return zipcomp::TDecodeEnd::Damaged;
    auto model = std::make_unique<TPpmdModel>();
    if (!model->Allocate(memory)) throw zipcomp::EOutOfMemory();
    model->Start(order, restore);
    TPpmdRange rc;
    if (!rc.Init(next)) return zipcomp::TDecodeEnd::Damaged;
    if (overrun != 0) return zipcomp::TDecodeEnd::Truncated;
    uint64_t left = pipeline.Entry().uncompressedSize;
    while (left > 0) {
      size_t room = 0;
      uint8_t* out = pipeline.OutputSpace(room);
      const size_t n = room < left ? room : static_cast<size_t>(left);
      size_t made = 0;
      while (made < n) {
        const int symbol = model->Decode(rc, next);
        if (symbol < 0) {
          pipeline.Produced(made);
          if (symbol == -1) return zipcomp::TDecodeEnd::Completed;
          return zipcomp::TDecodeEnd::Damaged;
        }
        out[made++] = static_cast<uint8_t>(symbol);
        if (overrun > kOverrunSlack) {
          pipeline.Produced(made);
          return zipcomp::TDecodeEnd::Truncated;
        }
      }
      pipeline.Produced(made);
      left -= made;
    }
    return zipcomp::TDecodeEnd::Completed;
  }
};

}  // namespace

zipcomp::TMethodDecoder& PpmdDecoder() {
  static TPpmdDecoder decoder;
  return decoder;
}

}  // namespace zipmethods
