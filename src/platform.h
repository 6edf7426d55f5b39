// Internal to gplot2: where systems differ, in one place. The build's
// feature checks (cmake/Platform.cmake) write their results into the
// generated header; from them this picks one implementation of each
// primitive:
//   pipe       openCommandPipe, closeCommandPipe
//   temp file  makeTempFile (exclusive, user only, not inherited), closeFile,
//              removeFile
//   replace    replaceFile (a fresh file in place of the old in one step)
//   write      writeAll, readerHasGone, fileSizeLimit, and the guards
//              around a write, BrokenPipeGuard and FileSizeGuard (POSIX:
//              the signal a failed write raises)
//   directory  tempDirectory, isDirectory, isAbsolutePath, isSeparator,
//              kDirSeparator
// A POSIX system gets platform_posix.h, Windows platform_windows.h.
#ifndef GPLOT2_PLATFORM_H
#define GPLOT2_PLATFORM_H

#include "gplot2_platform_config.h"

#if GPLOT2_HAVE_POSIX_API
#include "platform_posix.h"
#elif GPLOT2_HAVE_WINDOWS_API
#include "platform_windows.h"
#else
#error "gplot2 needs popen, mkstemp, poll.h and sigaction, or the Windows API (_popen, GetTempPathA, MoveFileExA)"
#endif

#endif  // GPLOT2_PLATFORM_H
