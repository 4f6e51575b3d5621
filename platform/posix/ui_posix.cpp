// Where there is no window system: no message queue, no dialogs. Messages go
// to stderr and the answer is the cautious one.
#include <cstdio>

#include "platform/ui.h"

namespace platform {

void ProcessMessages() {}

int ShowMessageBox(const WideString& text, const WideString& caption, uint32_t flags) {
  std::string c = WideToUtf8(caption), t = WideToUtf8(text);
  std::fprintf(stderr, "%s%s%s\n", c.c_str(), c.empty() ? "" : ": ", t.c_str());
  switch (flags & 0xF) {
    case kMbYesNo:
    case kMbYesNoCancel: return kIdNo;
    case kMbOkCancel:
    case kMbRetryCancel: return kIdCancel;
    default: return kIdOk;
  }
}

bool PickFileToOpen(const WideString&, const WideString&, const WideString&, WideString&) { return false; }

}  // namespace platform
