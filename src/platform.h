// Internal to gplot2: the few things POSIX systems do differently, in one
// place. The build's feature checks define GPLOT2_HAVE_*; without them the
// portable form is used, which works on every POSIX system.
#ifndef GPLOT2_PLATFORM_H
#define GPLOT2_PLATFORM_H

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Children the host starts later must not hold the descriptor: a pipe kept
// open by one would keep gnuplot from seeing the end of its input.
inline void setCloseOnExec(int fd) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Mode tried first: "e" asks for close-on-exec at once where the C library
// knows it (glibc, musl, the BSDs); Apple's refuses it with EINVAL. The
// portable build starts with a mode every library refuses, so that the
// retry below runs.
#if GPLOT2_FORCE_PORTABLE
constexpr char kPipeModeFirst[] = "w?";
#else
constexpr char kPipeModeFirst[] = "we";
#endif

// popen for writing; the stream's descriptor is close-on-exec either way.
inline FILE* openCommandPipe(const char* command) {
  FILE* stream = popen(command, kPipeModeFirst);
  if (stream == nullptr && errno == EINVAL) stream = popen(command, "w");
  if (stream != nullptr) setCloseOnExec(fileno(stream));
  return stream;
}

// mkstemp, with the descriptor close-on-exec: mode 0600, created
// exclusively, never through a link.
inline int makeTempFile(char* path) {
#if GPLOT2_HAVE_MKOSTEMP
  return mkostemp(path, O_CLOEXEC);
#else
  const int fd = mkstemp(path);
  if (fd >= 0) setCloseOnExec(fd);
  return fd;
#endif
}

// Puts the file `fresh` in the place of `path` in one step; false, with
// both as they were, when it cannot. Where the system can exchange two
// names, it does, and removes the old file under the fresh name: renaming
// over an existing file makes ext4 flush the new one at once (its guard for
// programs that do not sync), which costs more than writing the series.
inline bool replaceFile(const char* fresh, const char* path) {
#if GPLOT2_HAVE_RENAME_EXCHANGE
  if (renameat2(AT_FDCWD, fresh, AT_FDCWD, path, RENAME_EXCHANGE) == 0) {
    struct stat old;
    if (::lstat(fresh, &old) == 0 && !S_ISDIR(old.st_mode)) {
      ::unlink(fresh);
      return true;
    }
    // Something that is not ours to remove was in the way: back it goes.
    renameat2(AT_FDCWD, fresh, AT_FDCWD, path, RENAME_EXCHANGE);
    return false;
  }
#endif
  return std::rename(fresh, path) == 0;
}

}  // namespace

#endif  // GPLOT2_PLATFORM_H
