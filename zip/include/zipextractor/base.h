// What every part of the ZIP extraction component's interface stands on:
// the platform layer (its strings, files and exceptions), the two string
// types under the component's own names, and the object bases of its
// classes.
#pragma once

// The whole of the everyday platform layer: the interface's users reach it
// through zipextractor.h.
#include "platform/platform.h"

namespace zipcomp {

using platform::ByteString;
using platform::WideString;

// ------------------------------------------------------------ object bases

// Root of the component's classes: what a list of objects holds and frees.
class TObject {
 public:
  virtual ~TObject() = default;
};

// Objects whose state can be copied from another of the same kind.
class TPersistent : public TObject {};

}  // namespace zipcomp
