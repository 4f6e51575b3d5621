// Unscrambling the archive password kept in the program.
#include "wizard/password.h"

namespace wizard {

namespace {
platform::ByteString ShiftBytes(const platform::ByteString& text) {
  platform::ByteString out(text);
  // +128 and -128 are the same step modulo 256.
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ 0x80u);
  return out;
}
}  // namespace

platform::ByteString UnscrambleText(const platform::ByteString& stored) { return ShiftBytes(stored); }

platform::ByteString ScrambleText(const platform::ByteString& plain) { return ShiftBytes(plain); }

}  // namespace wizard
