/*
 * Switches a locale category for a scope, and compiles a missing locale with localedef so that a
 * later switch can find it through LOCPATH.
 */
#include "scoped_locale.h"

#include <clocale>
#include <cstdlib>

namespace testing_support {

std::unique_ptr<ScopedEnv> buildLocale(const std::string& name, const std::string& dir, bool& built) {
  built = true;
  if (std::setlocale(LC_NUMERIC, nullptr) != nullptr) {
    // Copied, because the next setlocale call may overwrite the string it returned.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const bool there = std::setlocale(LC_NUMERIC, name.c_str()) != nullptr;
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (there) return nullptr;
  }
  // "de_DE.UTF-8": the source "de_DE", the charmap "UTF-8".
  const size_t dot = name.find('.');
  const std::string command = "localedef -i " + name.substr(0, dot) + " -f " + name.substr(dot + 1) + " '" + dir + "/" +
                              name + "' >/dev/null 2>&1";
  // LOCPATH is set even when localedef fails, so callers must look at `built` and not at the
  // returned pointer.
  built = std::system(command.c_str()) == 0;
  return std::make_unique<ScopedEnv>("LOCPATH", dir.c_str());
}

ScopedLocale::ScopedLocale(int category, const char* name) : category_(category) {
  const char* old = std::setlocale(category, nullptr);
  saved_ = old != nullptr ? old : "C";
  ok_ = std::setlocale(category, name) != nullptr;
}

ScopedLocale::~ScopedLocale() { std::setlocale(category_, saved_.c_str()); }

}  // namespace testing_support
