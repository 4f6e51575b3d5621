// The lines of the setup's log (/LOG), each time-stamped and written at once.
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

WideString LogNotWrittenText(const TTranslation& texts, const WideString& file, platform::AppendLog::Refusal refusal,
                             const std::string& systemText) {
  using Refusal = platform::AppendLog::Refusal;
  WideString text = FormatWithArgument(texts.GetString("sLogNotWritten"), file) + kLineBreak;
  switch (refusal) {
    case Refusal::kLink:
    case Refusal::kSeveralNames:
      return text + texts.GetString("sLogIsLinked");
    case Refusal::kOtherOwner:
      return text + texts.GetString("sLogOtherOwner");
    case Refusal::kNone:
    case Refusal::kNotAFile:
    case Refusal::kCannotOpen:
      break;
  }
  WideString reason;
  if (!platform::Utf8ToWide(systemText, reason)) reason = platform::Widen(systemText.c_str());
  WideString cannotOpen = texts.GetString("sLogCannotOpen");
  // Without the system's words (a folder, a device) the sentence ends there.
  while (reason.empty() && !cannotOpen.empty() &&
         (cannotOpen.back() == u' ' || cannotOpen.back() == u':' || cannotOpen.back() == u'\uFF1A'))
    cannotOpen.pop_back();
  return text + cannotOpen + reason;
}

}  // namespace wizard
