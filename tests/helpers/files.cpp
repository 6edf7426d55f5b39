// Files and scratch directories on POSIX.
#include "files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "build_paths.h"

namespace testing_support {

std::string stubDirectory() { return builtStubDirectory(); }

bool exists(const std::string& path) {
  // A link is not followed, so a dangling one still counts as existing.
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

std::string makeTempDir() {
  // mkdtemp overwrites the six X in place, so the template must be a writable string and then
  // holds the final name.
  std::string tmpl = std::string(P_tmpdir) + "/gplot2test-XXXXXX";
  if (mkdtemp(&tmpl[0]) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return P_tmpdir;
  }
  return tmpl;
}

void removeTree(const std::string& path) {
  // P_tmpdir is what makeTempDir returns when it fails; without this test the cleanup would empty
  // the shared temporary directory.
  if (path.empty() || path == P_tmpdir) return;
  DIR* d = opendir(path.c_str());
  if (d != nullptr) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string full = path + "/" + name;
      struct stat info;
      // lstat makes a link to a directory go to unlink instead of being descended into. A real
      // directory gets its owner permissions back first, since one without them could not be
      // listed or emptied.
      if (::lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        ::chmod(full.c_str(), 0700);
        removeTree(full);
      } else {
        ::unlink(full.c_str());
      }
    }
    closedir(d);
  }
  ::rmdir(path.c_str());
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

bool roomFor(const std::string& dir, unsigned long long bytes, unsigned long files) {
  struct statvfs fs {};
  if (statvfs(dir.c_str(), &fs) != 0) return true;
  // f_bavail counts blocks of f_frsize bytes open to unprivileged users: 1000 blocks of 4096 give
  // 4096000 bytes.
  const unsigned long long freeBytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  // Some file systems report no inode counts at all.
  const bool inodesKnown = fs.f_files != 0;
  return freeBytes >= bytes && (!inodesKnown || fs.f_favail >= files);
}

}  // namespace testing_support
