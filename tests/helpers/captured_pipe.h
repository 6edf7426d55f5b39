// What the library writes to a plot's pipe, taken in place of gnuplot's.
#ifndef GPLOT2_TEST_CAPTURED_PIPE_H
#define GPLOT2_TEST_CAPTURED_PIPE_H

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
    if (pipe(fds) != 0) ADD_FAILURE() << "pipe";
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    read_ = fds[0];
    plot_->cmdStream = fdopen(fds[1], "w");
    setvbuf(plot_->cmdStream, nullptr, _IONBF, 0);
  }
  ~CapturedPipe() {
    std::fclose(plot_->cmdStream);
    plot_->cmdStream = saved_;
    close(read_);
  }
  CapturedPipe(const CapturedPipe&) = delete;
  CapturedPipe& operator=(const CapturedPipe&) = delete;
  bool anythingSent() const {
    pollfd p{read_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
  std::string take() {
    std::string all;
    char buf[65536];
    ssize_t n;
    while ((n = read(read_, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
    return all;
  }

 private:
  plot_t* plot_;
  FILE* saved_;
  int read_;
};

}  // namespace testing_support

#endif
