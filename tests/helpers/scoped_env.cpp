/*
 * Changes one environment variable for a scope and puts its former state back at the end, both
 * through one setter that hides the platform difference.
 */
#include "scoped_env.h"

#include <cstdlib>

#include "gplot2_platform_config.h"

namespace testing_support {

#if GPLOT2_HAVE_POSIX_API
void setVariable(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}
const char kPathListSeparator = ':';
#else
// An empty value unsets it here.
void setVariable(const char* name, const char* value) { _putenv_s(name, value != nullptr ? value : ""); }
const char kPathListSeparator = ';';
#endif

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  // Copied, because the change below may invalidate the pointer getenv returned.
  if (had_) old_ = old;
  setVariable(name, value);
}

ScopedEnv::~ScopedEnv() { setVariable(name_.c_str(), had_ ? old_.c_str() : nullptr); }

}  // namespace testing_support
