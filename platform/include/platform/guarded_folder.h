// A folder held open and acted on by names relative to it, so that what is
// done through it never follows a link planted on the way: each level below
// the folder is opened without following a link, and every name acted on is
// one name in a folder already held. On Windows a held folder is opened
// without delete sharing, so nobody can rename it or put a link in its place
// while it is held; on POSIX the held descriptor keeps meaning the folder
// that was opened, whatever happens to its name.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/object_security.h"
#include "platform/platform.h"

namespace platform {

// What GuardedFolder::Restore did.
enum class RestoreResult {
  kDone,
  kFailed,   // the system refused (in use, a folder at the name): may be tried again
  kForeign,  // the file has another name elsewhere: left alone
};

class GuardedFolder {
 public:
  // Opens the folder at `path` as it stands: links on the way are followed
  // (the installation folder's own path is the user's choice). nullptr when
  // there is no folder there.
  static std::unique_ptr<GuardedFolder> Open(const WideString& path);
  virtual ~GuardedFolder() = default;

  // A folder one or more levels below (backslash separated), every level
  // opened without following a link. nullptr when a level is missing, is a
  // link or no folder, or is "." / "..".
  virtual std::unique_ptr<GuardedFolder> Sub(const WideString& relative) = 0;

  // The rest take one name in this folder (no separator, not "."/"..").
  virtual PathKind Kind(const WideString& name) = 0;
  virtual bool MakeFolder(const WideString& name) = 0;
  // A new folder that only administrators and SYSTEM may change, everyone
  // else neither list nor enter, owned by the administrators (on POSIX: mode
  // 0700, as MakeFolder otherwise).
  virtual bool MakeAdministratorsFolder(const WideString& name) = 0;
  // Removes the file or link at `name` (a link itself, never what it points
  // to), a read-only one too unless it has more names (its bits are theirs
  // as well); false when something other than a folder is still there, or
  // a folder stands there.
  virtual bool RemoveFile(const WideString& name) = 0;
  // Removes an empty folder (never a link to one).
  virtual bool RemoveEmptyFolder(const WideString& name) = 0;
  // Moves the file or link `from` to `to` in `target` (same volume); a file
  // or link at `to` is replaced when `replace`, else the move fails.
  virtual bool Move(const WideString& from, GuardedFolder& target, const WideString& to, bool replace) = 0;
  // Makes `to` in `target` (a new name) hold what the file `from` holds now:
  // a second hard link when the volume takes one and `copy` is false, else
  // a copy with the same bytes and last-write time. `copied` tells which.
  virtual bool Keep(const WideString& from, GuardedFolder& target, const WideString& to, bool copy,
                    bool& copied) = 0;
  // Keep for a file about to be replaced, opening it once: `before` gets
  // its attributes (the file, or a link at the name, as it stands) and
  // writes the act down; false from it, or an exception, changes nothing.
  // Then `to` in `target` becomes a second hard link of it through that
  // handle, without asking the volume, or, where the volume takes none, a
  // copy as Keep makes (`copied`).
  virtual bool KeepAside(const WideString& from, GuardedFolder& target, const WideString& to,
                         const std::function<bool(uint32_t attributes)>& before, bool& copied) = 0;
  // Puts the file `from` (kept by Keep) back at `to` in `target`, replacing
  // the file there, and gives it `attributes` (kInvalidAttributes: as they
  // are) through the handle that moved it. A file with more than one name
  // is acted on only when its other name is the file at `to` itself (kept
  // as a second link and nothing replaced since): its kept name then goes.
  // Any other second name (a hard link planted to a file elsewhere) leaves
  // it alone: kForeign.
  virtual RestoreResult Restore(const WideString& from, GuardedFolder& target, const WideString& to,
                                uint32_t attributes) = 0;
  // DOS attribute bits (see platform.h), kInvalidAttributes when nothing is
  // there; links are not followed.
  virtual uint32_t Attributes(const WideString& name) = 0;
  virtual bool SetAttributes(const WideString& name, uint32_t attributes) = 0;
  // The files given below are those File::Open gives, opened another way:
  // each answers every call, its times included, as a file opened by name.
  // A new file at `name`, open for writing and (on Windows) shared with
  // nobody: fails when anything, a link included, stands there already.
  virtual std::unique_ptr<File> CreateNewFile(const WideString& name) = 0;
  // A new file at `name` for the extraction to write: open for reading and
  // writing, others may delete it (as kModeCreateNew), its times and
  // attributes set through it; fails when anything, a link included,
  // stands there already.
  virtual std::unique_ptr<File> CreateOutputFile(const WideString& name) = 0;
  // The regular file at `name` (never a link) open for reading, shared for
  // reading only: nullptr when it cannot be opened, also while another
  // program holds it without sharing.
  virtual std::unique_ptr<File> OpenToRead(const WideString& name) = 0;
  // The names in the folder, without "." and "..".
  virtual std::vector<WideString> Names() = 0;
  // The path the folder was reached by.
  virtual const WideString& Path() const = 0;
  // What the folder is, whatever path reached it (an 8.3 name, another
  // drive letter, a mount point): its volume and file number as text.
  // Empty when the system cannot tell.
  virtual WideString Identity() = 0;
  // The owner and access list of `name` (empty: the folder itself).
  virtual SecurityRead ReadSecurity(const WideString& name, ObjectSecurity& security) = 0;
};

// One name of a folder for GuardedFolder: not empty, no separator, not "."
// or "..".
bool IsPlainName(const WideString& name);

}  // namespace platform
