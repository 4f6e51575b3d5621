// The little of the window system that code below the wizard needs: the
// message pump, a message box and the file-open dialog. Where there is no
// window system (POSIX) the pump does nothing, a message goes to stderr with
// the cautious answer, and the dialog is always cancelled.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace platform {

// Drains the calling thread's window-message queue (no-op without one).
void ProcessMessages();

// Message box buttons and answers, as the system's message box knows them.
enum MessageFlags : uint32_t {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbYesNoCancel = 0x3,
  kMbYesNo = 0x4,
  kMbRetryCancel = 0x5,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
};
enum MessageAnswer : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7, kIdRetry = 4 };

// A modal message box on Windows. Where there is none, the text goes to
// stderr and the answer is the cautious one: No where No is offered, else
// Cancel where Cancel is offered, else OK.
int ShowMessageBox(const WideString& text, const WideString& caption, uint32_t flags);

// The system's file-open dialog. False when the user cancels (always, where
// there is no dialog).
bool PickFileToOpen(const WideString& title, const WideString& filter,
                    const WideString& initialFolder, WideString& chosen);

}  // namespace platform
