// Internal to gplot2: where systems differ, in one place. The build's
// feature checks (cmake/Platform.cmake) write their results into the
// generated header; from them this picks one implementation of the
// primitives declared below. A POSIX system gets platform_posix.h, Windows
// platform_windows.h; each defines every primitive as declared here, and
// one defined with another type does not build.
#ifndef GPLOT2_PLATFORM_H
#define GPLOT2_PLATFORM_H

#include <cstddef>
#include <cstdio>

#include "gplot2_platform_config.h"

namespace {

// What replaceFile did. `held`: the old file is open in a program that
// shares no deletion (a Windows gnuplot reading it), so it stays as it was
// for now; POSIX never answers it.
enum class Replacement { done, held, failed };

// ------------------------------------------------------------------- pipe

// popen for writing, not inherited by children the host starts later.
inline FILE* openCommandPipe(const char* command);
// Closes the pipe and waits for the command to end.
inline void closeCommandPipe(FILE* stream);
// In a forked child: lets go of the copy of a parent's pipe, without a write
// or a wait.
inline void releaseInheritedPipe(FILE* stream);

// ---------------------------------------------------------------- process

// Who made a plot or a file, as currentProcess tells.
using ProcessId = long;
inline ProcessId currentProcess();

// -------------------------------------------------------------- temp files

// As mkstemp (exclusive, user only, not inherited): the descriptor, or -1.
inline int makeTempFile(char* path);
inline bool closeFile(int fd);
inline void removeFile(const char* path);
// A fresh file in place of the old in one step; on Windows, while the old
// one is held, after a bounded wait (`held`).
inline Replacement replaceFile(const char* fresh, const char* path);
// False when the file stays because a program holds it open (Windows).
inline bool removeUnlessHeld(const char* path);

// ------------------------------------------------------------------ writes

inline bool writeAll(int fd, const char* data, size_t length);
inline bool readerHasGone(int fd);
inline unsigned long long fileSizeLimit();
// Held around a write: the signal a failed write raises (POSIX) is taken
// back only when that write raised it. Each has failed(int error).
class BrokenPipeGuard;
class FileSizeGuard;

// ------------------------------------------------------------- directories

// Null where there is none: no file is made then.
inline const char* tempDirectory();
// Room for tempDirectory()'s path and its terminator.
extern const size_t kTempDirectoryRoom;
// The longest path the file functions take (Windows: MAX_PATH, terminator
// aside).
extern const size_t kLongestPath;
inline bool isDirectory(const char* path);
inline bool isAbsolutePath(const char* path);
// A path relative to a drive's current directory ("C:foo", Windows) as the
// system resolves it, null where it cannot; any other as it is.
inline const char* resolveDriveRelative(const char* path);
inline bool isSeparator(char c);
extern const char kDirSeparator;
// The current directory in a heap buffer with `reserve` spare bytes.
inline char* currentDirectory(size_t reserve, size_t& length);

}  // namespace

#if GPLOT2_HAVE_POSIX_API
#include "platform_posix.h"
#elif GPLOT2_HAVE_WINDOWS_API
#include "platform_windows.h"
#else
#error "gplot2 needs popen, mkstemp, poll.h and sigaction, or _popen, _get_osfhandle, GetTempPathA and MoveFileExA"
#endif

#endif  // GPLOT2_PLATFORM_H
