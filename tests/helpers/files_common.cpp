// What the file helpers do the same way on every system: whole files
// through the standard streams, and what is computed from the listing that
// files.cpp or files_windows.cpp make.
#include "files.h"

#include <fstream>
#include <sstream>

namespace testing_support {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::set<std::string> filesWithPrefix(const std::string& dir, const std::string& prefix) {
  std::set<std::string> found;
  for (const std::string& name : listDir(dir))
    if (name.rfind(prefix, 0) == 0) found.insert(name);
  return found;
}

std::set<std::string> freshFilesOf(const std::string& plotFile) {
  // Windows takes either slash; on POSIX a backslash is part of a name.
  const size_t slash = plotFile.find_last_of(GPLOT2_TEST_POSIX ? "/" : "/\\");
  return filesWithPrefix(plotFile.substr(0, slash), plotFile.substr(slash + 1) + "-");
}

}  // namespace testing_support
