// What can be asked and done by name in the file system: what stands at a
// path, folders made and removed, files moved, deleted and dated, links
// made. Paths are kept in the portable form (backslashes, UTF-16) and
// handed to the system in its own. A name may lead elsewhere by the time it
// is used: what must hold for the file itself is decided on an open File.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {

// Path separator of the system and conversion between the portable form
// (backslashes, as the component keeps paths) and the system's own.
#ifdef _WIN32
constexpr char16_t kPathSeparator = u'\\';
#else
constexpr char16_t kPathSeparator = u'/';
// On POSIX a backslash is an ordinary character of a name. The portable form
// keeps it as this private-use character, so that it is never taken for a
// separator; the system gets its backslash back.
constexpr char16_t kLiteralBackslash = u'\uF05C';
#endif

bool IsExistingFolder(const WideString& path);
bool IsExistingFile(const WideString& path);
bool CreateFolder(const WideString& path);  // one level
// Removes a folder that is empty; false when it is not, or is not there.
bool RemoveEmptyFolder(const WideString& path);

// What stands at a path, links not followed. Link covers POSIX symbolic
// links and, on Windows, symbolic links, junctions and every other reparse
// point.
enum class PathKind { None, File, Folder, Link };
PathKind GetPathKind(const WideString& path);
// Whether the file at path could be replaced now as far as other programs
// are concerned: false on Windows while another program holds it open
// without sharing. Always true on POSIX, which has no such locks.
bool IsFileFree(const WideString& path);
// Moves the file `from` to the name `to` in the same folder, replacing a
// file or a link that stands there (the link itself, never what it points
// to). False when the system refuses; `from` is then still there.
bool MoveReplacing(const WideString& from, const WideString& to);
// Moves the file `from` to the name `to`, in another folder of the same
// volume too; fails when anything stands at `to` or the volumes differ.
bool MoveToNewName(const WideString& from, const WideString& to);
bool DeleteFileAt(const WideString& path);
// Last-write time of the file at path as a local DOS date-time, -1 when there
// is no file there or the time has no DOS form (before 1980, after 2107).
int64_t FileDosDateTime(const WideString& path);

// SetMetadata on the file or folder at path, opened without following a
// link there (a link, a device or a FIFO is left alone: false).
bool SetPathMetadata(const WideString& path, int mode, const FileTimes& times);
// Makes a symbolic link at path (nothing may stand there) holding `target`
// as it is. False when the system refuses or cannot (Windows).
bool MakeSymbolicLink(const WideString& path, const std::string& target);
// The process's file-creation mask (the POSIX umask; 0 on Windows). Not to
// be asked while other threads create files.
uint32_t CreationMask();

}  // namespace platform
