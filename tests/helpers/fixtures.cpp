/*
 * Prepares the environment and scratch directories that a gnuplot child process will use, and
 * undoes them after each test. StubGnuplot saves and restores PATH itself, while RealGnuplot
 * leaves its variables to a list of ScopedEnv objects. Both empty the shared debug log and drop
 * the hook in SetUp, so that nothing from one test reaches the next. SeriesCall depends on that
 * log: sendTo clears it and makes the call, and expectedCommand has to run before anything else
 * logs or clears.
 */
#include "fixtures.h"

#include <unistd.h>

#include <cstdlib>

#include "debug_messages.h"

namespace testing_support {

plot_t* openPlotIn(const std::string& dir, char* title) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr || chdir(dir.c_str()) != 0) {
    ADD_FAILURE() << "cannot start gnuplot in " << dir;
    return nullptr;
  }
  // A child process inherits the working directory at the moment it starts, so the change has to
  // surround openPlot and can be undone straight after.
  plot_t* plot = openPlot(title);
  if (chdir(cwd) != 0) ADD_FAILURE() << "cannot return to " << cwd;
  return plot;
}

void StubGnuplot::SetUp() {
  dir_ = makeTempDir();
  const char* path = std::getenv("PATH");
  oldPath_ = path != nullptr ? path : "";
  // A test binary for another machine, run under its emulator, is given a
  // stand-in built for this one.
  const char* stub = std::getenv("GPLOT2_TEST_STUB_DIR");
  setVariable("PATH", (std::string(stub != nullptr ? stub : stubDirectory()) + kPathListSeparator + oldPath_).c_str());
  setVariable("GNUPLOT_STUB_OUT", recordPath().c_str());
  setVariable("GNUPLOT_STUB_MODE", nullptr);
  debugLog().clear();
  onDebugMessage = nullptr;
}

void StubGnuplot::TearDown() {
  // Plots are closed before the scratch directory goes, since their record file lies in it.
  for (plot_t* p : open_) closePlot(p);
  closePlot(nullptr);
  onDebugMessage = nullptr;
  setVariable("PATH", oldPath_.c_str());
  setVariable("GNUPLOT_STUB_OUT", nullptr);
  setVariable("GNUPLOT_STUB_MODE", nullptr);
  removeTree(dir_);
}

void RealGnuplot::SetUp() {
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) {
    // A fatal failure here skips the test body, but TearDown still runs, with dir_ and home_
    // empty; removeTree returns at once for an empty path.
    GTEST_FAIL() << "gnuplot is not on PATH; install it: apt-get install gnuplot-nox";
  }
  dir_ = makeTempDir();
  home_ = makeTempDir();
  const std::string config = home_ + "/.config";
  for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{{"HOME", home_.c_str()},
                                                                                    {"XDG_CONFIG_HOME", config.c_str()},
                                                                                    {"GNUTERM", "unknown"},
                                                                                    {"GNUPLOT_LIB", nullptr},
                                                                                    {"GNUPLOT_FONTPATH", nullptr},
                                                                                    {"GNUPLOT_PS_DIR", nullptr},
                                                                                    {"GDFONTPATH", nullptr}}) {
    environment_.push_back(std::make_unique<ScopedEnv>(name, value));
  }
  debugLog().clear();
  onDebugMessage = nullptr;
}

void RealGnuplot::TearDown() {
  closePlot(nullptr);
  environment_.clear();
  removeTree(dir_);
  removeTree(home_);
}

SeriesCall& SeriesCall::add(std::string title, void* data, int length) {
  titles_.push_back(std::move(title));
  series_.push_back(data);
  lengths_.push_back(length);
  return *this;
}

void SeriesCall::sendTo(plot_t* plot, Writer writer) {
  std::vector<char*> titles;
  // The pointers lead into titles_ itself, without a copy, so they hold only while titles_ is left
  // unchanged.
  for (std::string& t : titles_) titles.push_back(&t[0]);
  debugLog().clear();
  dataMPlot(plot, writer, static_cast<int>(titles.size()), series_.data(), titles.data(), lengths_.data(), false);
}

std::string SeriesCall::expectedCommand() const {
  std::string command = "plot ";
  size_t file = 0;
  for (const std::string& message : debugLog()) {
    const std::string name = announcedName(message);
    if (name.empty()) continue;
    std::string title;
    for (char c : file < titles_.size() ? titles_[file] : std::string()) title += c == '\'' ? "''" : std::string(1, c);
    // The n-th announced file takes the n-th title, and file moves on only here, after the title
    // was read. Files /tmp/a and /tmp/b with titles it's and y give: plot '/tmp/a' title
    // 'it''s','/tmp/b' title 'y'
    command += (file++ ? ",'" : "'") + name + "' title '" + title + "'";
  }
  return command + "\n";
}

char* givenName(void* data, int) { return static_cast<char*>(data); }

}  // namespace testing_support
