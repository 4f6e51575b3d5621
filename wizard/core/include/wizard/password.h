// The archive password is kept in the program only in scrambled form: each
// byte lowered by 128 (modulo 256), so it never shows as plain text in the
// executable. The build writes the scrambled bytes from its
// SETUP_ARCHIVE_PASSWORD setting; this undoes them.
#pragma once

#include "platform/platform.h"

namespace wizard {

// Adds 128 modulo 256 to every byte; the length stays.
platform::ByteString UnscrambleText(const platform::ByteString& stored);

// The inverse, for the tests.
platform::ByteString ScrambleText(const platform::ByteString& plain);

// The payload archive's password as the program stores it (scrambled).
platform::ByteString StoredArchivePassword();

}  // namespace wizard
