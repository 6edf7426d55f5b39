// A host's last calls, from its global destructors and exit handlers, run
// after the point where the library's own teardown would: they work as
// during main, and a host that exits without closePlot leaks nothing.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "build_paths.h"
#include "files.h"
#include "fixtures.h"
#include "scoped_env.h"

using namespace testing_support;

namespace {

using ExitCalls = StubGnuplot;

struct ExitCase {
  const char* host;  // a build of tests/exit_host.cpp
  const char* mode;
  size_t seriesFilesLeft;
};

// Runs `host mode` and returns its exit status (1000 + n for signal n); its
// first line of output, the plot's own data file, goes to `plotFile`.
int runHost(const ExitCase& c, std::string& plotFile, std::string& output) {
  const std::string command = std::string("exec '") + c.host + "' " + c.mode + " 2>&1";
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return -1;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) output += buffer;
  const int status = pclose(out);
  plotFile = output.substr(0, output.find('\n'));
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ExitCalls, LastCallsOfAHostWorkAsDuringMain) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  std::vector<ExitCase> cases;
  for (const char* mode : {"global-closer", "exit-handler", "destructor-writes"}) {
    cases.push_back({exitHost(), mode, 0});
    cases.push_back({exitHostShared(), mode, 0});
  }
  cases.push_back({exitHost(), "exit-without-close", 3});
  // Built with AddressSanitizer, whose leak check runs at exit: names still
  // listed must be reachable then.
  if (*exitHostAsan() != '\0') {
    cases.push_back({exitHostAsan(), "exit-without-close", 3});
    cases.push_back({exitHostAsan(), "global-closer", 0});
  }
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + c.mode);
    std::string plotFile, output;
    EXPECT_EQ(runHost(c, plotFile, output), 0) << "1000 + n: ended by signal n; output:\n" << output;
    const auto left = filesWithPrefix(dir_, "Tavu");
    EXPECT_EQ(left.size(), c.seriesFilesLeft);
    for (const auto& name : left) std::remove((dir_ + "/" + name).c_str());
    ASSERT_FALSE(plotFile.empty());
    const bool closed = c.seriesFilesLeft == 0;
    EXPECT_EQ(exists(plotFile), !closed) << plotFile;
    if (!closed) std::remove(plotFile.c_str());
  }
}

}  // namespace
