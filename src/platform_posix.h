// Internal to gplot2, included by platform.h only: the primitives on a
// POSIX system, and the few things POSIX systems do differently. Where a
// GPLOT2_HAVE_* check is 0 the portable form is used, which works on every
// POSIX system.
#ifndef GPLOT2_PLATFORM_POSIX_H
#define GPLOT2_PLATFORM_POSIX_H

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// ------------------------------------------------------------------- pipe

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

// Closes the pipe and waits for the command to end.
inline void closeCommandPipe(FILE* stream) { pclose(stream); }

// A forked child has a copy of each of its parent's pipes. It lets go of
// its descriptor without writing what the stream holds, or the parent's
// gnuplot would not see the end of its input until the child ends; the
// descriptor then names /dev/null, so that no flush of the stream (at exit)
// reaches the pipe or a file that would reuse the number. The stream stays:
// only pclose releases it, and pclose would wait for a process that is not
// this one's child.
inline void releaseInheritedPipe(FILE* stream) {
  const int fd = fileno(stream);
  if (fd < 0) return;
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0 && dup2(null, fd) == fd) {
    setCloseOnExec(fd);
  } else {
    ::close(fd);
  }
  if (null >= 0 && null != fd) ::close(null);
}

// A pipe whose reader has gone shows POLLERR at once: a write to it could
// only fail and raise SIGPIPE. Not raising it leaves less to tell apart
// from a SIGPIPE of the host's that arrives meanwhile, which would merge
// with it. Only a pipe: on a host's socket POLLERR may be an error that is
// only pending (a refused datagram), which the next write reports and
// clears, and the writes after it get through.
inline bool readerHasGone(int fd) {
  pollfd peer{fd, POLLOUT, 0};
  if (poll(&peer, 1, 0) != 1 || (peer.revents & POLLERR) == 0) return false;
  struct stat info;
  return ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

// --------------------------------------------------------------- process

// Who made a plot or a file: a forked child inherits its parent's, which
// are not its to close or remove.
inline ProcessId currentProcess() { return getpid(); }

// ------------------------------------------------------------ directories

// Where the plot's own data file goes, and series files when $TMPDIR names
// no directory. kTempDirectoryRoom holds its path and terminator. A test
// build may name a longer one, to run the code for a plot file's path that
// does not fit plot_t, which only Windows needs otherwise.
#ifdef GPLOT2_TEST_TEMP_DIRECTORY
inline const char* tempDirectory() { return GPLOT2_TEST_TEMP_DIRECTORY; }
constexpr size_t kTempDirectoryRoom = sizeof GPLOT2_TEST_TEMP_DIRECTORY;
#else
inline const char* tempDirectory() { return P_tmpdir; }
constexpr size_t kTempDirectoryRoom = sizeof P_tmpdir;
#endif

// None that the library's names could meet.
constexpr size_t kLongestPath = SIZE_MAX;

constexpr char kDirSeparator = '/';
inline bool isSeparator(char c) { return c == '/'; }
inline bool isAbsolutePath(const char* path) { return path[0] == '/'; }

inline bool isDirectory(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The current directory in a heap buffer of `reserve` spare bytes beyond its
// terminator; its length goes to `length`. Null when it is unknown or no
// memory can be had (errno tells which).
inline char* currentDirectory(size_t reserve, size_t& length) {
  for (size_t size = 256; size <= SIZE_MAX / 2 - reserve; size *= 2) {
    auto* buffer = static_cast<char*>(std::malloc(size + reserve));
    if (buffer == nullptr) return nullptr;
    if (::getcwd(buffer, size) != nullptr) {
      length = std::strlen(buffer);
      return buffer;
    }
    const int failure = errno;
    std::free(buffer);
    if (failure != ERANGE) {
      errno = failure;
      return nullptr;
    }
  }
  errno = ENAMETOOLONG;
  return nullptr;
}

// No drives, so no path relative to one's current directory.
inline const char* resolveDriveRelative(const char* path) { return path; }

// ------------------------------------------------------------------ files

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
inline Replacement replaceFile(const char* fresh, const char* path) {
#if GPLOT2_HAVE_RENAME_EXCHANGE
  if (renameat2(AT_FDCWD, fresh, AT_FDCWD, path, RENAME_EXCHANGE) == 0) {
    struct stat old;
    if (::lstat(fresh, &old) == 0 && !S_ISDIR(old.st_mode)) {
      ::unlink(fresh);
      return Replacement::done;
    }
    // Something that is not ours to remove was in the way: back it goes.
    renameat2(AT_FDCWD, fresh, AT_FDCWD, path, RENAME_EXCHANGE);
    return Replacement::failed;
  }
#endif
  return std::rename(fresh, path) == 0 ? Replacement::done : Replacement::failed;
}

// False when the data may not have reached the file. The descriptor is gone
// either way: a close interrupted by a signal has still closed it.
inline bool closeFile(int fd) { return ::close(fd) == 0 || errno == EINTR; }

inline void removeFile(const char* path) { ::unlink(path); }

// remove(); an open file does not keep its name here, so it is never held.
inline bool removeUnlessHeld(const char* path) {
  std::remove(path);
  return true;
}

// The largest file the process may write (its RLIMIT_FSIZE), or the
// largest offset where there is no limit or it cannot be read.
inline unsigned long long fileSizeLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return ~0ULL;
  return static_cast<unsigned long long>(limit.rlim_cur);
}

// ---------------------------------------------------------------- signals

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

// Holds `signo` off the calling thread for its lifetime. The signal is taken
// back only when a guarded write failed with `raisedWith` (the error that
// comes with it) and it was not pending for this thread before; any other,
// sent by someone else meanwhile, reaches the host when its mask comes back
// as it was. sigwait takes the thread's own first.
class SignalGuard {
 public:
  SignalGuard(int signo, int raisedWith) : signo_(signo), raisedWith_(raisedWith) {
    sigemptyset(&only_);
    sigaddset(&only_, signo);
    wasPending_ = pendingHere(signo);
    blocked_ = pthread_sigmask(SIG_BLOCK, &only_, &saved_) == 0;
  }
  // Called with errno right after a guarded write failed.
  void failed(int error) {
    if (error == raisedWith_) raised_ = true;
  }
  ~SignalGuard() {
    const int savedErrno = errno;
    if (blocked_ && raised_ && !wasPending_) {
      // Known to be pending and blocked, so sigwait returns at once. A
      // write may fail with the error and raise nothing (a file system's
      // own size limit): then one pending is not the write's to take.
      int taken = 0;
      if (pendingHere(signo_))
        while (sigwait(&only_, &taken) == EINTR) {
        }
    }
    if (blocked_) pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    errno = savedErrno;
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  // Pending for the calling thread, or for the process where the system
  // cannot tell: one sent to the whole process (kill) is queued apart from
  // the one a failed write raises for this thread, and only the thread's
  // own counts.
  static bool pendingHere(int signo) {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, signo) == 1 && pendingForThread(signo) != 0;
  }

  sigset_t only_;
  sigset_t saved_;
  int signo_;
  int raisedWith_;
  bool wasPending_ = false;
  bool blocked_ = false;
  bool raised_ = false;
};

// ----------------------------------------------------------------- writes

// Writes everything or stops at a real error, with errno telling which. A
// signal handler installed without SA_RESTART interrupts writes, and a host
// may have made the pipe non-blocking: neither may cost a byte. On a host's
// socket a write may report an earlier datagram's refusal, left pending,
// and send nothing: it is made once more.
inline bool writeAll(int fd, const char* data, size_t length) {
  bool retried = false;
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n >= 0) {
      data += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd waitFor{fd, POLLOUT, 0};
      if (poll(&waitFor, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    if (errno == ECONNREFUSED && !retried) {
      retried = true;
      continue;
    }
    return false;
  }
  return true;
}

// The guards that writes.h and the data files take around their writes.
class BrokenPipeGuard : public SignalGuard {
 public:
  BrokenPipeGuard() : SignalGuard(SIGPIPE, EPIPE) {}
};
class FileSizeGuard : public SignalGuard {
 public:
  FileSizeGuard() : SignalGuard(SIGXFSZ, EFBIG) {}
};

}  // namespace

#endif  // GPLOT2_PLATFORM_POSIX_H
