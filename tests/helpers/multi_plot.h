// dataMPlot calls on a plot whose pipe is captured: the writer that names
// any file, and the command that the library sends for given names.
#ifndef GPLOT2_TEST_MULTI_PLOT_H
#define GPLOT2_TEST_MULTI_PLOT_H

#include <string>
#include <utility>
#include <vector>

#include "captured_pipe.h"
#include "fixtures.h"
#include "text.h"

namespace testing_support {

// A host writer that "writes" nothing and answers with the name stored at
// its data pointer, from one reused buffer, as a careless host might.
inline std::vector<std::pair<void*, int>> writerCalls;

inline char* nameAtPointer(void* data, int length) {
  static std::string buffer;
  writerCalls.emplace_back(data, length);
  const char* name = static_cast<const char*>(data);
  if (name == nullptr) return nullptr;
  buffer = name;
  return &buffer[0];
}

class MultiPlot : public StubGnuplot {
 protected:
  void SetUp() override {
    StubGnuplot::SetUp();
    writerCalls.clear();
    plot_ = openPlot(nullptr);
    ASSERT_NE(plot_, nullptr);
    capture_ = new CapturedPipe(plot_);
  }
  void TearDown() override {
    delete capture_;
    closePlot(plot_);
    StubGnuplot::TearDown();
  }
  // The command that dataMPlot sends for these names and titles.
  std::string plotNamed(std::vector<const char*> names, std::vector<const char*> titles, bool flag = false) {
    std::vector<void*> series;
    std::vector<int> lengths;
    for (size_t i = 0; i < names.size(); ++i) {
      series.push_back(const_cast<char*>(names[i]));
      lengths.push_back(static_cast<int>(i) * 10);
    }
    dataMPlot(plot_, reinterpret_cast<Writer>(nameAtPointer), static_cast<int>(names.size()), series.data(),
              const_cast<char**>(titles.data()), lengths.data(), flag);
    return capture_->take();
  }
  plot_t* plot_ = nullptr;
  CapturedPipe* capture_ = nullptr;
};

}  // namespace testing_support

#endif
