// The payload's password as the build stored it, in its scrambled form.
#include "wizard/archive_password.h"

#include "wizard/password.h"

namespace wizard {

platform::ByteString StoredArchivePassword() {
  return platform::ByteString(kScrambledArchivePassword, sizeof kScrambledArchivePassword);
}

}  // namespace wizard
