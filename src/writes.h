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

// Anything the host wrote to `stream` itself, then `data` (if any), down a
// pipe to a gnuplot that may have ended: SIGPIPE held off, and taken back
// only when these writes raised it. A stream without a descriptor (a host
// may log the commands into memory) takes the data through its own buffer.
inline void sendToPipe(FILE* stream, const char* data, size_t length) {
  BrokenPipeGuard guard;
  const int fd = fileno(stream);
  if (fd < 0) {
    if (length > 0 && std::fwrite(data, 1, length, stream) != length) guard.failed(errno);
    if (std::fflush(stream) != 0) guard.failed(errno);
    return;
  }
  if (std::fflush(stream) != 0) guard.failed(errno);
  if (length > 0 && !writeAll(fd, data, length)) guard.failed(errno);
}

}  // namespace

#endif  // GPLOT2_WRITES_H
