// The environment and the working directory, set for a scope.
#ifndef GPLOT2_TEST_SCOPED_ENV_H
#define GPLOT2_TEST_SCOPED_ENV_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace testing_support {

// Sets the environment variable, or unsets it for a null value.
void setVariable(const char* name, const char* value);

// What separates the directories in PATH.
extern const char kPathListSeparator;

// The environment variable is set for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // null value: unset
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_;
};

// The working directory for the lifetime of the object.
class ScopedDirectory {
 public:
  explicit ScopedDirectory(const std::string& dir) {
    ok_ = getcwd(saved_, sizeof saved_) != nullptr && chdir(dir.c_str()) == 0;
  }
  ~ScopedDirectory() {
    if (ok_ && chdir(saved_) != 0) ADD_FAILURE() << "cannot return to " << saved_;
  }
  bool ok() const { return ok_; }
  ScopedDirectory(const ScopedDirectory&) = delete;
  ScopedDirectory& operator=(const ScopedDirectory&) = delete;

 private:
  char saved_[4096];
  bool ok_;
};

}  // namespace testing_support

#endif  // GPLOT2_TEST_SCOPED_ENV_H
