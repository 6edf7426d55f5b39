// Internal to gplot2: the few things POSIX systems do differently, in one
// place. The build's feature checks set GPLOT2_HAVE_* in the generated
// header; where one is 0 the portable form is used, which works on every
// POSIX system.
#ifndef GPLOT2_PLATFORM_H
#define GPLOT2_PLATFORM_H

#include "gplot2_platform_config.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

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

// The largest file the process may write (its RLIMIT_FSIZE), or the
// largest offset where there is no limit or it cannot be read.
inline unsigned long long fileSizeLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return ~0ULL;
  return static_cast<unsigned long long>(limit.rlim_cur);
}

// Whether `signo` is pending for the calling thread itself rather than for
// the whole process, which sigpending cannot tell apart: 1 or 0, or -1 where
// the system does not say. Linux says in /proc/thread-self/status, as a
// hexadecimal mask in which bit signo - 1 stands for the signal.
inline int pendingForThread(int signo) {
  const int savedErrno = errno;
  int result = -1;
  const int fd = ::open("/proc/thread-self/status", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[8192];
    size_t used = 0;
    while (used < sizeof text - 1) {
      const ssize_t n = ::read(fd, text + used, sizeof text - 1 - used);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      used += static_cast<size_t>(n);
    }
    ::close(fd);
    text[used] = '\0';
    static constexpr char kKey[] = "\nSigPnd:";
    const char* mask = std::strstr(text, kKey);
    if (mask != nullptr && signo > 0) {
      mask += sizeof kKey - 1;
      while (*mask == ' ' || *mask == '\t') ++mask;
      size_t digits = 0;
      while (std::isxdigit(static_cast<unsigned char>(mask[digits]))) ++digits;
      const size_t bit = static_cast<size_t>(signo - 1);
      if (bit / 4 < digits) {
        const char c = mask[digits - 1 - bit / 4];
        const int value = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        result = (value >> (bit % 4)) & 1;
      } else if (digits > 0) {
        result = 0;
      }
    }
  }
  errno = savedErrno;
  return result;
}

}  // namespace

#endif  // GPLOT2_PLATFORM_H
