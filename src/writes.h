// Internal to gplot2: writes that cost the host nothing. A write goes on
// through interrupted, short and would-block writes (writeAll), and the
// signal a failed write raises (SIGPIPE for a gnuplot that has ended,
// SIGXFSZ for a file-size limit) is held off and taken back only when this
// write raised it (the guards); both are the platform layer's. Everything
// here has internal linkage.
#ifndef GPLOT2_WRITES_H
#define GPLOT2_WRITES_H

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "platform.h"

namespace {

// Anything the host wrote to `stream` itself, then `data` (if any), down the
// plot's stream: the pipe to a gnuplot that may have ended, or a stream of
// the host's own. SIGPIPE is held off, and taken back only when these
// writes raised it. A stream without a descriptor (a host may log the
// commands into memory) takes the data through its own buffer.
// A write to a pipe whose reader has gone (readerHasGone) could only fail
// and raise SIGPIPE: it is not made.
inline void sendToStream(FILE* stream, const char* data, size_t length) {
  BrokenPipeGuard guard;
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
