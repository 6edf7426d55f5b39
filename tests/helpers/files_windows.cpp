// Files and scratch directories on Windows, through std::filesystem.
#include <windows.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "files.h"

namespace fs = std::filesystem;

namespace testing_support {

// Beside the test programs, as the build puts it: a path of the build
// machine would not name it under wine.
std::string stubDirectory() {
  char exe[MAX_PATH];
  // The length returned leaves out the terminator, so exactly n characters form the path.
  const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
  return (fs::path(std::string(exe, n)).parent_path() / "stub").string();
}

bool exists(const std::string& path) {
  std::error_code error;
  // The status is that of the link itself, so a dangling link counts as existing, as with lstat on
  // POSIX.
  return fs::exists(fs::symlink_status(path, error));
}

std::string makeTempDir() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  unsigned long long seed =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Each attempt steps a generator modulo 2^64. The name uses its top 24 bits, because the low
    // bits of such a generator repeat after short cycles.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const fs::path dir =
        base / ("gplot2test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(seed >> 40));
    // create_directory gives false for a name already taken, so a directory of another run is
    // never shared; the next attempt tries a new number.
    if (fs::create_directory(dir, error)) return dir.string();
  }
  ADD_FAILURE() << "no scratch directory in " << base.string();
  return base.string();
}

void removeTree(const std::string& path) {
  std::error_code error;
  // makeTempDir falls back to the temporary directory itself, which must not be removed;
  // equivalent also recognises it under another spelling.
  if (path.empty() || fs::equivalent(path, fs::temp_directory_path(error), error)) return;
  fs::remove_all(path, error);
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // The iterator leaves out "." and ".." by itself; an error ends the loop with the names found so
  // far.
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  return names;
}

bool roomFor(const std::string& dir, unsigned long long bytes, unsigned long) {
  std::error_code error;
  const fs::space_info space = fs::space(dir, error);
  return error || space.available >= bytes;
}

}  // namespace testing_support
