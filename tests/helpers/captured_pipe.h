// What the library writes to a plot's pipe, taken in place of gnuplot's.
#ifndef GPLOT2_TEST_CAPTURED_PIPE_H
#define GPLOT2_TEST_CAPTURED_PIPE_H

#include <fcntl.h>
#include <unistd.h>
#if GPLOT2_TEST_POSIX
#include <poll.h>
#else
#include <io.h>
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "gplot2.h"

namespace testing_support {

// Captures what the library writes to a plot's pipe, in place of gnuplot, so
// a test can ask at any moment whether anything has been sent yet.
class CapturedPipe {
 public:
  explicit CapturedPipe(plot_t* plot) : plot_(plot), saved_(plot->cmdStream) {
    int fds[2];
#if GPLOT2_TEST_POSIX
    if (pipe(fds) != 0) ADD_FAILURE() << "pipe";
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
#else
    if (_pipe(fds, 1 << 20, _O_BINARY) != 0) ADD_FAILURE() << "pipe";
#endif
    read_ = fds[0];
    plot_->cmdStream = fdopen(fds[1], "wb");
    setvbuf(plot_->cmdStream, nullptr, _IONBF, 0);
  }
  ~CapturedPipe() {
    std::fclose(plot_->cmdStream);
    plot_->cmdStream = saved_;
    close(read_);
  }
  CapturedPipe(const CapturedPipe&) = delete;
  CapturedPipe& operator=(const CapturedPipe&) = delete;
#if GPLOT2_TEST_POSIX
  bool anythingSent() const {
    pollfd p{read_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
  // The read end does not block: it stops where the pipe is empty.
  size_t readable() const { return 65536; }
#else
  bool anythingSent() const { return readable() > 0; }
  size_t readable() const {
    DWORD bytes = 0;
    PeekNamedPipe(reinterpret_cast<HANDLE>(_get_osfhandle(read_)), nullptr, 0, nullptr, &bytes, nullptr);
    return bytes;
  }
#endif
  std::string take() {
    std::string all;
    char buf[65536];
    for (size_t want; (want = std::min(readable(), sizeof buf)) > 0;) {
      const auto n = read(read_, buf, static_cast<unsigned>(want));
      if (n <= 0) break;
      all.append(buf, static_cast<size_t>(n));
    }
    return all;
  }

 private:
  plot_t* plot_;
  FILE* saved_;
  int read_;
};

}  // namespace testing_support

#endif
