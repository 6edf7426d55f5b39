// Internal to gplot2: the temporary data files. Where series files go
// ($TMPDIR, a relative one made absolute, the "Tavu" names), and files that
// hold a whole series or are not there at all, registered in the unlink
// list (unlink_list.h). Everything here has internal linkage.
#ifndef GPLOT2_DATA_FILES_H
#define GPLOT2_DATA_FILES_H

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "command_text.h"
#include "gplot2.h"
#include "platform.h"
#include "series_format.h"
#include "unlink_list.h"
#include "writes.h"

namespace {

// ------------------------------------------------------------ whole files

// Lines a write of the series writer takes: through a small buffer on the
// stack, or a large one on the heap.
constexpr int kSmallBufferBytes = 4096;
constexpr int kSmallLines = kSmallBufferBytes / kLineSlot;
constexpr int kLargeLines = (1 << 20) / kLineSlot;

// Writes the series data file lines for values[0..count-1] to fd through a
// buffer of bounded size, so memory stays flat however long the series. A
// long series goes through a large one (up to 1 MiB, on the heap: a host
// thread may have a small stack), since each write costs the file system a
// fixed few microseconds; a short series, or one written when no memory can
// be had, through a small one on the stack. False when a write failed, with
// errno telling why. A write that would pass the file-size limit is not
// made: it fails as the system would (EFBIG, `overLimit` true), without
// raising SIGXFSZ, which a signal of the host's sent meanwhile would merge
// with.
inline bool writeSeries(int fd, const double* values, int count, bool& overLimit) {
  char small[kSmallBufferBytes];
  const int wanted = count < kLargeLines ? count : kLargeLines;
  char* large = nullptr;
  if (wanted > kSmallLines) large = static_cast<char*>(std::malloc(static_cast<size_t>(wanted) * kLineSlot));
  char* const buffer = large != nullptr ? large : small;
  const int linesPerWrite = large != nullptr ? wanted : kSmallLines;
  IndexCounter index;
  bool ok = true;
  unsigned long long room = count > 0 ? fileSizeLimit() : 0;
  for (int done = 0; done < count && ok;) {
    const int lines = count - done < linesPerWrite ? count - done : linesPerWrite;
    char* const end = index.putLines(buffer, values + done, lines);
    const auto bytes = static_cast<size_t>(end - buffer);
    if (bytes > room) {
      errno = EFBIG;
      overLimit = true;
      ok = false;
      break;
    }
    room -= bytes;
    ok = writeAll(fd, buffer, bytes);
    done += lines;
  }
  const int failure = errno;
  std::free(large);
  errno = failure;
  return ok;
}

// Fills the new file `path` (open as fd) with the series and closes it.
// When it may not hold the whole series (a full disk, a quota, a file-size
// limit, an I/O error, a failed close) the file is removed and the result
// is false: gnuplot would draw a cut series without a word. A file-size
// limit raises SIGXFSZ on POSIX, whose default action would end the host;
// it is taken back when this write raised it.
inline bool fillSeriesFile(int fd, const char* path, const double* values, int count) {
  bool written = false;
  {
    FileSizeGuard guard;
    bool overLimit = false;
    written = writeSeries(fd, values, count, overLimit);
    if (!written && !overLimit) guard.failed(errno);
  }
  const bool closed = closeFile(fd);
  if (written && closed) return true;
  removeFile(path);
  return false;
}

// --------------------------------------------------------- the plot's file

constexpr char kPlotFileName[] = "gplot2-XXXXXX";
// Room for a plot file's path: the temp directory, a separator, the name.
constexpr size_t kPlotFileRoom = kTempDirectoryRoom + sizeof kPlotFileName;

// "<temp directory>/gplot2-XXXXXX" into `path`; its length. "" where there
// is no temp directory: no file is made from it.
inline size_t plotFileTemplate(char (&path)[kPlotFileRoom]) {
  const char* dir = tempDirectory();
  if (dir == nullptr) {
    path[0] = '\0';
    return 0;
  }
  size_t length = std::strlen(dir);
  std::memcpy(path, dir, length);
  if (length > 0 && !isSeparator(path[length - 1])) path[length++] = kDirSeparator;
  std::memcpy(path + length, kPlotFileName, sizeof kPlotFileName);
  return length + sizeof kPlotFileName - 1;
}

// Makes a new empty plot file from the template `path`, which then holds
// its name; false when none could be made.
inline bool makePlotFile(char* path) {
  const int fd = makeTempFile(path);
  if (fd < 0) return false;
  closeFile(fd);
  return true;
}

// A call's own files: a series that cannot wait for gnuplot to let go of
// the plot's file (Windows) is plotted from the fresh file that was to
// replace it. Each is the plot file's name and "-XXXXXX" filled in; the
// plot keeps the six characters of each until closePlot, which removes
// them once its gnuplot has ended. The record that holds this is made by
// calloc: all zero is empty.
constexpr char kFreshSuffix[] = "-XXXXXX";
struct OwnFiles {
  char (*suffixes)[8];
  size_t size;
  size_t capacity;
};

inline bool reserveOwnFile(OwnFiles& own) {
  if (own.size < own.capacity) return true;
  const size_t grown = own.capacity == 0 ? 4 : own.capacity * 2;
  if (grown > SIZE_MAX / sizeof *own.suffixes) return false;
  void* more = std::realloc(own.suffixes, grown * sizeof *own.suffixes);
  if (more == nullptr) return false;
  own.suffixes = static_cast<char(*)[8]>(more);
  own.capacity = grown;
  return true;
}

// A plot file's path, or any that fits plot_t's field, with the suffix: on
// the stack, since plotDoubles works on when no memory can be had.
constexpr size_t kFreshRoom = std::max(kPlotFileRoom, sizeof(plot_t::tmpFileName)) + sizeof kFreshSuffix;

// Where the six characters of a fresh file's name go in a copy of the plot
// file's path of `length`: after "-", or, where that name would be too long
// for the system (a Windows temp folder near MAX_PATH), in place of the
// path's own last six, a sibling as long as the plot's file.
inline size_t freshSuffixAt(size_t length) {
  return length + sizeof kFreshSuffix - 1 <= kLongestPath || length < 6 ? length + 1 : length - 6;
}

// The name of a fresh file beside the plot's file `path` (of `length`,
// which leaves room for the suffix) into `name`, with the six characters
// `six` ("XXXXXX" for a template); where they are, in `name`.
inline size_t freshName(char (&name)[kFreshRoom], const char* path, size_t length, const char* six) {
  std::memcpy(name, path, length);
  std::memcpy(name + length, kFreshSuffix, sizeof kFreshSuffix);
  const size_t at = freshSuffixAt(length);
  std::memcpy(name + at, six, sizeof kFreshSuffix - 1);
  return at;
}

// Removes the own files of the plot whose file is `path` (none when it is
// null), and forgets them.
inline void releaseOwnFiles(const char* path, OwnFiles& own) {
  char name[kFreshRoom];
  const size_t length = path != nullptr ? std::strlen(path) : sizeof name;
  for (size_t i = 0; i < own.size && length + sizeof kFreshSuffix <= sizeof name; ++i) {
    freshName(name, path, length, own.suffixes[i]);
    removeFile(name);
  }
  std::free(own.suffixes);
  own = OwnFiles{};
}

// Replaces the file `path` with one that holds the series. gnuplot may
// still be reading the old one for an earlier command: the series goes into
// a fresh file that then takes the old one's name, so gnuplot opens one
// complete series or the other, never a cut one; a link planted in the
// file's place is replaced, not followed. Where gnuplot holds the old file
// too long, the fresh one stays, in `fresh`, as one of `own`. The file the
// command is to name: `path`, `fresh`, or null, with the old file as it
// was, when any of it fails.
inline const char* replaceWithSeries(const char* path, const double* values, int count, OwnFiles& own,
                                     char (&fresh)[kFreshRoom]) {
  const size_t length = std::strlen(path);
  if (length + sizeof kFreshSuffix > sizeof fresh) return nullptr;
  const size_t at = freshName(fresh, path, length, kFreshSuffix + 1);
  const int fd = makeTempFile(fresh);
  if (fd < 0) return nullptr;
  if (!fillSeriesFile(fd, fresh, values, count)) return nullptr;
  const Replacement replaced = replaceFile(fresh, path);
  if (replaced == Replacement::done) return path;
  if (replaced == Replacement::held && reserveOwnFile(own)) {
    std::memcpy(own.suffixes[own.size++], fresh + at, 7);
    return fresh;
  }
  removeFile(fresh);
  return nullptr;
}

// ------------------------------------------------------------ series files

// Directory for series files: $TMPDIR when it names a directory that can be
// named in a command, else the temp directory; null when there is none.
inline const char* seriesDirectory() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && *dir != '\0' && !hasLineBreak(dir) && isDirectory(dir)) {
    dir = resolveDriveRelative(dir);
    if (dir != nullptr) return dir;
  }
  return tempDirectory();
}

constexpr char kSeriesFileName[] = "TavuXXXXXX";

// A heap copy of "<directory>/TavuXXXXXX" for a new series file (in the
// temp directory when `fixed`), the directory made absolute: a host that
// changes directory later must still reach its files, and so must gnuplot,
// which may have started elsewhere.
inline char* seriesFileTemplate(bool fixed = false) {
  const char* dir = fixed ? tempDirectory() : seriesDirectory();
  if (dir == nullptr) return nullptr;
  size_t room = std::strlen(dir);
  if (room > SIZE_MAX - 2 - sizeof kSeriesFileName) return nullptr;
  room += 2 + sizeof kSeriesFileName;  // two slashes at most
  char* name = nullptr;
  size_t cwdLength = 0;
  if (!isAbsolutePath(dir)) {
    name = currentDirectory(room, cwdLength);
    if (name != nullptr && hasLineBreak(name)) {
      std::free(name);
      name = nullptr;
      cwdLength = 0;
      errno = EINVAL;
    }
    if (name == nullptr) {
      if (errno == ENOMEM) return nullptr;
      // The relative directory cannot be pinned down, or not named to
      // gnuplot: the fixed one serves.
      dir = tempDirectory();
      if (dir == nullptr) return nullptr;
      room = std::strlen(dir) + 2 + sizeof kSeriesFileName;
    }
  }
  if (name == nullptr) {
    name = static_cast<char*>(std::malloc(room));
    if (name == nullptr) return nullptr;
  }
  char* p = name + cwdLength;
  if (cwdLength > 0 && !isSeparator(p[-1])) *p++ = kDirSeparator;
  const size_t dirLength = std::strlen(dir);
  std::memcpy(p, dir, dirLength);
  p += dirLength;
  if (!isSeparator(p[-1])) *p++ = kDirSeparator;
  std::memcpy(p, kSeriesFileName, sizeof kSeriesFileName);
  return name;
}

// A new series file holding values[0..count-1], registered for removal;
// its name, or null with nothing made, announced or registered.
inline char* makeSeriesFile(const double* values, int count) {
  char* name = seriesFileTemplate();
  if (name == nullptr) return nullptr;
  // Room in the list before the file exists: once made, it is always listed.
  if (!reserveUnlinkSlot()) {
    std::free(name);
    return nullptr;
  }
  int fd = makeTempFile(name);
  // A directory that leaves no room for a file's name is not used, as one
  // too long to open is not.
  if (fd < 0 && errno == ENAMETOOLONG) {
    std::free(name);
    name = seriesFileTemplate(true);
    if (name == nullptr) return nullptr;
    fd = makeTempFile(name);
  }
  if (fd < 0 || !fillSeriesFile(fd, name, values, count)) {
    std::free(name);
    return nullptr;
  }
  addToUnlinkList(name);
  return name;
}

}  // namespace

#endif  // GPLOT2_DATA_FILES_H
