// A log that a program with administrator rights appends to in a place
// ordinary users may write (the temporary folder; for a run as SYSTEM
// that is the Windows folder's own, where any user may create files). A
// name planted there beforehand must not make the program write into some
// other file: the log is opened, or created, without following a link at
// its name, and judged on the handle it then writes through.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace platform {

class AppendLog {
 public:
  // Why there is no log.
  enum class Refusal {
    kNone,          // opened
    kLink,          // a link (or junction, or other reparse point) stands at the name
    kSeveralNames,  // the file has more than one name (a hard link)
    kOtherOwner,    // the file belongs to someone other than this program's user
    kNotAFile,      // a folder, a device, a pipe
    kCannotOpen,    // the system refused (the folder is missing, access denied): see systemText
  };

  // Opens `path` to append to it, creating it when absent (several runs
  // share one log). Null with the reason when it is refused; nothing was
  // written or changed then.
  static std::unique_ptr<AppendLog> Open(const WideString& path, Refusal& refusal, std::string& systemText);

  virtual ~AppendLog() = default;
  // Appends `bytes` at the file's end, handed to the system at once.
  virtual bool Append(const ByteString& bytes) = 0;
};

}  // namespace platform
