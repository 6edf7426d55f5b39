// Files and scratch directories.
#ifndef GPLOT2_TEST_FILES_H
#define GPLOT2_TEST_FILES_H

#include <set>
#include <string>
#include <vector>

namespace testing_support {

// The directory that holds the recording stand-in, named gnuplot.
std::string stubDirectory();

std::string readFile(const std::string& path);
bool exists(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
std::string makeTempDir();
void removeTree(const std::string& path);
std::vector<std::string> listDir(const std::string& dir);

// Names in `dir` that begin with `prefix`.
std::set<std::string> filesWithPrefix(const std::string& dir, const std::string& prefix);

// Files left beside a plot's own data file by a replacement that did not
// complete: they are named after it.
std::set<std::string> freshFilesOf(const std::string& plotFile);

// Whether the file system of `dir` has room for `bytes` more and for
// `files` more files (unknown counts as room).
bool roomFor(const std::string& dir, unsigned long long bytes, unsigned long files);

}  // namespace testing_support

#endif  // GPLOT2_TEST_FILES_H
