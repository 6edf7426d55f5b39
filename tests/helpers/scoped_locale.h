// Locales, set for a scope and built where the system lacks them.
#ifndef GPLOT2_TEST_SCOPED_LOCALE_H
#define GPLOT2_TEST_SCOPED_LOCALE_H

#include <memory>
#include <string>

#include "scoped_env.h"

namespace testing_support {

// The locale category is set for the lifetime of the object; `ok()` tells
// whether the locale exists. A locale the system lacks can be built first
// with buildLocale.
class ScopedLocale {
 public:
  ScopedLocale(int category, const char* name);
  ~ScopedLocale();
  bool ok() const { return ok_; }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  int category_;
  std::string saved_;
  bool ok_;
};

// Builds the locale `name` ("de_DE.UTF-8") into `dir` with localedef when
// the system lacks it, and points LOCPATH there for the lifetime of the
// returned object (null when the system has it); false in `built` when it
// could be neither found nor built.
std::unique_ptr<ScopedEnv> buildLocale(const std::string& name, const std::string& dir, bool& built);

}  // namespace testing_support

#endif  // GPLOT2_TEST_SCOPED_LOCALE_H
