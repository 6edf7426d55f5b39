// Every allocation a call makes, failed one at a time: each call must then
// do what its documentation promises (a null result or nothing sent),
// release all it took, leave no file behind and throw nothing.
//
// malloc, calloc, realloc and free are replaced for the whole program, so this
// test has its own allocation-free dbgprintf and no sanitizer build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "first_difference.h"
#include "fixtures.h"
#include "processes.h"
#include "scoped_env.h"
#include "text.h"

using namespace testing_support;

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {

bool armed = false;
long allocations = 0;
long failAt = 0;
bool injected = false;

bool failThisOne() {
  if (!armed) return false;
  if (++allocations != failAt) return false;
  injected = true;
  errno = ENOMEM;
  return true;
}

// Blocks allocated while `tracking` and not yet freed, in a fixed table so
// that keeping it allocates nothing.
bool tracking = false;
constexpr size_t kSlots = 1 << 16;
void* liveBlocks[kSlots];
void* const kGone = &liveBlocks;  // a slot that was used and freed
long live = 0;

size_t slotOf(void* p) { return (reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull >> 48; }

void track(void* p) {
  if (!tracking || p == nullptr) return;
  for (size_t i = slotOf(p);; i = (i + 1) % kSlots) {
    if (liveBlocks[i] == nullptr || liveBlocks[i] == kGone) {
      liveBlocks[i] = p;
      ++live;
      return;
    }
  }
}

void untrack(void* p) {
  if (p == nullptr || live == 0) return;
  for (size_t i = slotOf(p); liveBlocks[i] != nullptr; i = (i + 1) % kSlots) {
    if (liveBlocks[i] == p) {
      liveBlocks[i] = kGone;
      --live;
      return;
    }
  }
}

}  // namespace

extern "C" void* malloc(size_t n) {
  if (failThisOne()) return nullptr;
  void* p = __libc_malloc(n);
  track(p);
  return p;
}
extern "C" void* calloc(size_t n, size_t size) {
  if (failThisOne()) return nullptr;
  void* p = __libc_calloc(n, size);
  track(p);
  return p;
}
extern "C" void* realloc(void* old, size_t n) {
  if (failThisOne()) return nullptr;
  void* p = __libc_realloc(old, n);
  if (p != nullptr || n == 0) untrack(old);
  track(p);
  return p;
}
extern "C" void free(void* p) {
  untrack(p);
  __libc_free(p);
}

// Temporary files are made here too, so that a round can check that every
// file it made is gone again: only those, whatever else lives in P_tmpdir.
namespace {
constexpr size_t kNameSlots = 256;
char createdNames[kNameSlots][256];
size_t created = 0;

void rememberCreated(const char* path) {
  if (!tracking || created == kNameSlots || std::strlen(path) >= sizeof createdNames[0]) return;
  std::strcpy(createdNames[created++], path);
}

// Forgets what was taken and made before and starts counting afresh.
void startTracking() {
  std::fill(std::begin(liveBlocks), std::end(liveBlocks), nullptr);
  live = 0;
  created = 0;
  tracking = true;
}
}  // namespace

extern "C" int mkostemp(char* path, int flags) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t state = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull + 1;
  const size_t n = std::strlen(path);
  if (n < 6 || std::strcmp(path + n - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  for (int attempt = 0; attempt < 1000; ++attempt) {
    for (size_t i = n - 6; i < n; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      path[i] = letters[state % (sizeof letters - 1)];
    }
    const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | flags, 0600);
    if (fd >= 0) {
      rememberCreated(path);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}
extern "C" int mkstemp(char* path) { return mkostemp(path, 0); }

namespace {
int adding = 0;
int removing = 0;
}  // namespace

// Counts the two messages without allocating.
void dbgprintf(const char* format, ...) {
  if (std::strncmp(format, "Adding", 6) == 0) ++adding;
  if (std::strncmp(format, "Removing", 8) == 0) ++removing;
}

namespace {

class AllocationFailure : public StubGnuplot {
 protected:
  void SetUp() override {
    StubGnuplot::SetUp();
    tmpdir_ = std::make_unique<ScopedEnv>("TMPDIR", dir_.c_str());
  }
  void TearDown() override {
    tmpdir_.reset();
    StubGnuplot::TearDown();
  }
  std::unique_ptr<ScopedEnv> tmpdir_;

  // Runs `round` once for each N = 1, 2, ... with the Nth allocation of
  // `call` failing, until a round in which the call made fewer than N, and
  // returns how many allocations the call makes. `round` gets the call to
  // arm; it reports its own failures.
  template <class Round>
  long forEveryAllocation(const char* what, Round round) {
    // One round without failures first: the C and C++ libraries set some
    // things up on first use and keep them.
    failAt = 0;
    adding = removing = 0;
    round([&](auto&& call) { call(); });
    closePlot(nullptr);
    for (long n = 1;; ++n) {
      std::remove(recordPath().c_str());
      adding = removing = 0;
      failAt = n;
      injected = false;
      startTracking();
      bool threw = false;
      try {
        round([&](auto&& call) {
          allocations = 0;
          armed = true;
          call();
          armed = false;
        });
      } catch (...) {
        armed = false;
        threw = true;
      }
      tracking = false;
      EXPECT_FALSE(threw) << what << ", allocation " << n;
      EXPECT_EQ(live, 0) << what << ", allocation " << n << ": blocks not released";
      EXPECT_FALSE(hasChildren()) << what << ", allocation " << n;
      // A plot file left by a failed openPlot has a name nobody was told;
      // the files the round made are known all the same.
      for (size_t i = 0; i < created; ++i)
        EXPECT_FALSE(exists(createdNames[i])) << what << ", allocation " << n << ": left " << createdNames[i];
      EXPECT_TRUE(filesWithPrefix(dir_, "Tavu").empty()) << what << ", allocation " << n;
      EXPECT_EQ(adding, removing) << what << ", allocation " << n;
      if (!injected) return n - 1;
    }
  }
};

TEST_F(AllocationFailure, OpenPlotGivesNullAndStartsNothing) {
  const long made = forEveryAllocation("openPlot", [&](auto arm) {
    plot_t* p = nullptr;
    arm([&] { p = openPlot(text("it's a title")); });
    if (p == nullptr) {
      // The stand-in makes its record as it starts.
      EXPECT_FALSE(exists(recordPath())) << "gnuplot was started for a plot that openPlot did not give";
      return;
    }
    closePlot(p);
    EXPECT_EQ(record(), "set title 'it''s a title'\n");
  });
  EXPECT_GT(made, 0) << "no allocation was made to fail";
}

TEST_F(AllocationFailure, SendSendsAllOrNothing) {
  const std::string longText(3000, 'x');
  const long made = forEveryAllocation("Send_2_plot_", [&](auto arm) {
    plot_t* p = openPlot(nullptr);
    ASSERT_NE(p, nullptr);
    arm([&] { Send_2_plot_(p, text("set label '%s'"), longText.c_str()); });
    closePlot(p);
    const std::string got = record();
    if (!got.empty()) {
      EXPECT_EQ(firstDifference(got, "set label '" + longText + "'\n"), "");
    }
  });
  EXPECT_GT(made, 0) << "no allocation was made to fail";
}

TEST_F(AllocationFailure, PlotDoublesSendsAllOrNothing) {
  double v[] = {1, 2, 3};
  const long made = forEveryAllocation("plotDoubles", [&](auto arm) {
    plot_t* p = openPlot(nullptr);
    ASSERT_NE(p, nullptr);
    const std::string command = "plot [0:2] '" + std::string(p->tmpFileName) + "' smooth csplines notitle with lines\n";
    arm([&] { plotDoubles(v, 3, p, true); });
    closePlot(p);
    const std::string got = record();
    if (!got.empty()) {
      EXPECT_EQ(got, command);
    }
  });
  EXPECT_GT(made, 0) << "no allocation was made to fail";
}

TEST_F(AllocationFailure, WriteDoubleVectorGivesNullAndLeavesNoFile) {
  // Enough values for the writer to want a buffer from the heap; without one
  // it writes them all through its own small one.
  std::vector<double> v(300);
  for (size_t i = 0; i < v.size(); ++i) v[i] = -static_cast<double>(i + 1) / 7 * 1e-100;
  const std::string series = seriesText(v);
  // A relative TMPDIR is joined to the current directory, which allocates.
  const size_t slash = dir_.rfind('/');
  ScopedDirectory above(dir_.substr(0, slash));
  ASSERT_TRUE(above.ok());
  for (const std::string& tmpdir : {dir_, dir_.substr(slash + 1)}) {
    ScopedEnv tmpdirEnv("TMPDIR", tmpdir.c_str());
    const long made = forEveryAllocation(("writeDoubleVector, TMPDIR " + tmpdir).c_str(), [&](auto arm) {
      char* name = nullptr;
      arm([&] { name = writeDoubleVector(v.data(), static_cast<int>(v.size())); });
      if (name == nullptr) {
        EXPECT_EQ(adding, 0);
        EXPECT_TRUE(filesWithPrefix(dir_, "Tavu").empty());
      } else {
        EXPECT_EQ(adding, 1);
        EXPECT_EQ(std::string(name).rfind(dir_ + "/Tavu", 0), 0u) << name;
        EXPECT_EQ(readFile(name), series);
      }
      closePlot(nullptr);
    });
    EXPECT_GT(made, 0) << "no allocation was made to fail";
  }
}

TEST_F(AllocationFailure, DataMPlotSendsWholeCommandsOrNothing) {
  double v[] = {1, 2, 3};
  void* series[] = {v, v, v};
  char* titles[] = {text("a"), text("it's"), text("c")};
  int lengths[] = {3, 2, 1};
  const long made = forEveryAllocation("dataMPlot", [&](auto arm) {
    plot_t* p = openPlot(nullptr);
    ASSERT_NE(p, nullptr);
    arm([&] { dataMPlot(p, reinterpret_cast<char* (*)(...)>(&writeDoubleVector), 3, series, titles, lengths, false); });
    const int made = adding;
    closePlot(p);
    const std::string got = record();
    if (got.empty()) return;
    // Series whose file could not be made are left out; the rest is whole.
    EXPECT_EQ(got.rfind("plot '", 0), 0u) << got;
    EXPECT_EQ(got.back(), '\n');
    size_t entries = 0;
    for (size_t at = 0; (at = got.find(" title ", at)) != std::string::npos; ++at) ++entries;
    EXPECT_EQ(entries, static_cast<size_t>(made)) << got;
  });
  EXPECT_GT(made, 0) << "no allocation was made to fail";
}

TEST_F(AllocationFailure, ClosePlotNeedsNoMemoryAndClosesEverything) {
  double v[] = {1, 2, 3};
  const long made = forEveryAllocation("closePlot", [&](auto arm) {
    plot_t* p = openPlot(text("t"));
    ASSERT_NE(p, nullptr);
    plotDoubles(v, 3, p, false);
    ASSERT_NE(writeDoubleVector(v, 3), nullptr);
    int result = -1;
    arm([&] { result = closePlot(p); });
    EXPECT_EQ(result, 0);
  });
  EXPECT_EQ(made, 0) << "closePlot allocates: then it must be shown to close everything without memory";
}

// Blocks taken and not released by `call`, list storage included.
template <class Call>
long blocksKeptBy(Call call) {
  startTracking();
  call();
  closePlot(nullptr);  // the list's own storage goes with the drain
  tracking = false;
  return live;
}

TEST_F(AllocationFailure, NoFileNoKeptName) {
  double v[] = {1, 2, 3};
  ScopedEnv refusing("TMPDIR", "/proc");  // refuses new files, even to root
  adding = 0;
  char* name = reinterpret_cast<char*>(1);
  EXPECT_EQ(blocksKeptBy([&] { name = writeDoubleVector(v, 3); }), 0);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(adding, 0);
}

struct WriterFailed {};
char* throwOnSecond(void* data, int length) {
  if (data == nullptr) throw WriterFailed{};
  return writeDoubleVector(static_cast<double*>(data), length);
}

TEST_F(AllocationFailure, ThrowingWriterKeepsNothingAndSendsNothing) {
  double v[] = {1, 2, 3};
  void* series[] = {v, nullptr, v};
  char* titles[] = {text("a"), text("b"), text("c")};
  int lengths[] = {3, 3, 3};
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  adding = removing = 0;
  // The C++ runtime sets up its exception state at the first throw and
  // keeps it; that is not ours to count.
  try {
    throw WriterFailed{};
  } catch (const WriterFailed&) {
  }
  bool caught = false;
  EXPECT_EQ(blocksKeptBy([&] {
              try {
                dataMPlot(p, reinterpret_cast<char* (*)(...)>(&throwOnSecond), 3, series, titles, lengths, false);
              } catch (const WriterFailed&) {
                caught = true;
              }
            }),
            0);
  EXPECT_TRUE(caught);
  EXPECT_EQ(adding, 1);  // the first series was written before the throw
  EXPECT_EQ(removing, 1);
  closePlot(p);
  EXPECT_EQ(record(), "");
}

// A host writer that fails the copy of the name it returns, the first time:
// the next allocation after it is that copy's.
int writerCalls = 0;
char* writeThenFailTheCopy(void* data, int length) {
  char* name = writeDoubleVector(static_cast<double*>(data), length);
  if (++writerCalls == 1) {
    allocations = 0;
    failAt = 1;
    armed = true;
  }
  return name;
}

// When a series' name cannot be copied the call ends there: no later writer
// runs, so no file is made that no command names.
TEST_F(AllocationFailure, NoWriterRunsAfterANameCannotBeCopied) {
  double v[] = {1, 2, 3};
  void* series[] = {v, v, v};
  char* titles[] = {text("a"), text("b"), text("c")};
  int lengths[] = {3, 3, 3};
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  adding = removing = writerCalls = 0;
  injected = false;
  EXPECT_EQ(blocksKeptBy([&] {
              dataMPlot(p, reinterpret_cast<char* (*)(...)>(&writeThenFailTheCopy), 3, series, titles, lengths, false);
              armed = false;
            }),
            0);
  EXPECT_TRUE(injected) << "the copy of the first name took no memory";
  EXPECT_EQ(writerCalls, 1);
  EXPECT_EQ(adding, 1);
  EXPECT_EQ(removing, 1);
  closePlot(p);
  EXPECT_EQ(record(), "");
}

}  // namespace
