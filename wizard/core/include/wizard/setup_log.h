// The setup's log (/LOG): one time-stamped line per step, in UTF-8, each
// line handed to the file as soon as it is made, so that a run that dies
// leaves its log up to that point. Nothing secret is written: the payload's
// password never reaches it.
#pragma once

#include <functional>
#include <string>

#include "platform/log_file.h"
#include "wizard/install_run.h"

namespace wizard {

// "YYYY-MM-DD hh:mm:ss " + text, the text's line breaks made blanks, and a
// CR LF at the end.
ByteString LogLine(const TCalendarTime& time, const ByteString& text);

class TSetupLog {
 public:
  // `append` writes one whole line to the file; `now` gives the local time.
  TSetupLog(std::function<void(const ByteString& line)> append, std::function<TCalendarTime()> now)
      : append_(std::move(append)), now_(std::move(now)) {}
  void Line(const ByteString& text) const { append_(LogLine(now_(), text)); }
  void Line(const char* text, const WideString& value) const { Line(text + platform::WideToUtf8(value)); }

 private:
  std::function<void(const ByteString&)> append_;
  std::function<TCalendarTime()> now_;
};

// What the program shows when the log `file` it was asked for was refused:
// that the run went on without it, and why, in the active language; the
// system's own text follows when the system refused.
WideString LogNotWrittenText(const TTranslation& texts, const WideString& file, platform::AppendLog::Refusal refusal,
                             const std::string& systemText);

}  // namespace wizard
