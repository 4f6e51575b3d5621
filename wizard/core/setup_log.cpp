/*
 * Builds one log line from a zero-padded time and the text, turning line breaks inside it into
 * blanks so an entry stays on one line.
 */
#include "wizard/setup_log.h"

#include <cstdio>

namespace wizard {

ByteString LogLine(const TCalendarTime& t, const ByteString& text) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  ByteString line = stamp;
  for (char c : text) line.push_back(c == '\r' || c == '\n' ? ' ' : c);
  return line + "\r\n";
}

}  // namespace wizard
