// Internal to gplot2: the unlink list, the series files that every
// closePlot removes. Everything here has internal linkage.
#ifndef GPLOT2_UNLINK_LIST_H
#define GPLOT2_UNLINK_LIST_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform.h"

// The host's debug routine. Its result type is the host's choice and is not
// part of the linked name, so none is assumed here.
void dbgprintf(const char* format, ...);

namespace {

// The process-wide list of series files to delete at the next close. Plain
// members with initialisers make it constant-initialised, so it is ready
// before any static constructor of the host runs; with no destructor it is
// never torn down, so a host's own exit handlers and global destructors,
// which may run after the library's would have, still register and drain
// it. What it holds at exit goes back with the process, and the files it
// names stay on disk. Each name remembers the process that made its file:
// a forked child inherits the list, and its drain releases the parent's
// names without removing or announcing their files.
struct UnlinkList {
  struct Entry {
    char* name;
    ProcessId owner;
  };
  Entry* entries = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  // The list's own storage, after a drain.
  void release() {
    std::free(entries);
    entries = nullptr;
    size = capacity = 0;
  }
};
static_assert(std::is_trivially_destructible<UnlinkList>::value, "the unlink list must outlive every exit handler");

UnlinkList gplottmpnamelist;

inline bool reserveUnlinkSlot() {
  UnlinkList& list = gplottmpnamelist;
  if (list.size < list.capacity) return true;
  const size_t grown = list.capacity == 0 ? 16 : list.capacity * 2;
  if (grown > SIZE_MAX / sizeof(UnlinkList::Entry)) return false;
  void* more = std::realloc(list.entries, grown * sizeof(UnlinkList::Entry));
  if (more == nullptr) return false;
  list.entries = static_cast<UnlinkList::Entry*>(more);
  list.capacity = grown;
  return true;
}

// Takes ownership of `name` (malloc'd). The caller reserves the slot first,
// so that registering cannot fail once a file exists.
inline void addToUnlinkList(char* name) {
  dbgprintf("Adding %s to the list of files to remove later\n", name);
  UnlinkList& list = gplottmpnamelist;
  list.entries[list.size++] = {name, currentProcess()};
}

// A file that another program holds (Windows: the gnuplot of a plot still
// open, reading it) stays listed for a later drain, and is announced when
// that removes it. Held entries wait in the list's spare slots at its end.
inline void unlinkAllTmpFiles() {
  UnlinkList& list = gplottmpnamelist;
  const ProcessId self = currentProcess();
  size_t held = 0;
  while (list.size > 0) {
    const UnlinkList::Entry entry = list.entries[--list.size];
    if (entry.owner == self) {
      if (!removeUnlessHeld(entry.name)) {
        list.entries[list.capacity - ++held] = entry;
        continue;
      }
      dbgprintf("Removing %s\n", entry.name);
    }
    std::free(entry.name);
  }
  if (held == 0) {
    list.release();
    return;
  }
  std::memmove(list.entries, list.entries + list.capacity - held, held * sizeof *list.entries);
  list.size = held;
}

}  // namespace

#endif  // GPLOT2_UNLINK_LIST_H
