// Internal to gplot2: writes that cost the host nothing. A write goes on
// through interrupted, short and would-block writes, and the signal a failed
// write raises (SIGPIPE for a gnuplot that has ended, SIGXFSZ for a
// file-size limit) is held off and taken back only when this write raised
// it. Everything here has internal linkage.
#ifndef GPLOT2_WRITES_H
#define GPLOT2_WRITES_H

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>

#include "platform.h"

namespace {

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

// Writes everything or stops at a real error, with errno telling which. A
// signal handler installed without SA_RESTART interrupts writes, and a host
// may have made the pipe non-blocking: neither may cost a byte.
inline bool writeAll(int fd, const char* data, size_t length) {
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
    return false;
  }
  return true;
}

// Anything the host wrote to `stream` itself, then `data` (if any), down a
// pipe to a gnuplot that may have ended: SIGPIPE held off, and taken back
// only when these writes raised it. A stream without a descriptor (a host
// may log the commands into memory) takes the data through its own buffer.
// A pipe whose reader has gone shows POLLERR at once: a write to it could
// only fail and raise SIGPIPE. Not raising it leaves less to tell apart
// from a SIGPIPE of the host's that arrives meanwhile, which would merge
// with it.
inline bool readerHasGone(int fd) {
  pollfd peer{fd, POLLOUT, 0};
  return poll(&peer, 1, 0) == 1 && (peer.revents & POLLERR) != 0;
}

inline void sendToPipe(FILE* stream, const char* data, size_t length) {
  SignalGuard guard(SIGPIPE, EPIPE);
  const int fd = fileno(stream);
  if (fd < 0) {
    // A failed write shows in errno alone: glibc's fwrite to an unbuffered
    // or line-buffered stream counts the bytes as written all the same.
    errno = 0;
    if (length > 0) std::fwrite(data, 1, length, stream);
    std::fflush(stream);
    if (errno != 0) guard.failed(errno);
    return;
  }
  // Text the host buffered itself goes first, reader or not: a flush of an
  // empty buffer writes nothing, and one left full would raise at pclose.
  if (std::fflush(stream) != 0) guard.failed(errno);
  if (length > 0 && !readerHasGone(fd) && !writeAll(fd, data, length)) guard.failed(errno);
}

}  // namespace

#endif  // GPLOT2_WRITES_H
