#include "gplot2.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "series_format.h"

// The host's debug routine. Its result type is the host's choice and is not
// part of the linked name, so none is assumed here.
void dbgprintf(const char* format, ...);

namespace {

// Holds SIGPIPE off the calling thread while writing to a gnuplot that may
// have ended, and takes back only a SIGPIPE raised meanwhile: one that was
// pending before stays pending, and the host's mask comes back as it was.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipeOnly_, &saved_) == 0;
  }
  ~SigpipeGuard() {
    const int savedErrno = errno;
    if (blocked_ && !wasPending_) {
      sigset_t pending;
      sigemptyset(&pending);
      // Known to be pending and blocked, so sigwait returns at once.
      int taken = 0;
      if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1)
        while (sigwait(&pipeOnly_, &taken) == EINTR) {
        }
    }
    if (blocked_) pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    errno = savedErrno;
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t pipeOnly_;
  sigset_t saved_;
  bool wasPending_ = false;
  bool blocked_ = false;
};

// Writes everything or stops at a real error. A signal handler installed
// without SA_RESTART interrupts writes, and a host may have made the pipe
// non-blocking: neither may cost a byte.
bool writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n >= 0) {
      data += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd waitFor{fd, POLLOUT, 0};
      if (poll(&waitFor, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool isOpen(const plot_t* plot) { return plot != nullptr && plot->cmdStream != nullptr; }

// One command line, already ending in its newline, down the plot's pipe.
void sendLine(plot_t* plot, const char* line, size_t length) {
  SigpipeGuard guard;
  // Anything the host wrote to the stream itself goes first.
  std::fflush(plot->cmdStream);
  const int fd = fileno(plot->cmdStream);
  if (fd >= 0) writeAll(fd, line, length);
}

// Caller text as a gnuplot string, quotes included. The text goes between
// single quotes, where gnuplot expands nothing, with each single quote
// doubled; line breaks become blanks, since they would end the command.
// gnuplot misreads a doubled quote right after the opening quote or right
// after another doubled quote, so such a quote is written as "\047" instead
// (a quote character there would look like an opening one to gnuplot's
// macro pass, which would then expand a later @word), joined to its
// neighbours by gnuplot's string concatenation ".". With `out` null, only
// the length is worked out.
class QuotedWriter {
 public:
  explicit QuotedWriter(char* out) : out_(out) {}
  size_t write(const char* text) {
    bool inPiece = false, afterQuote = false, any = false;
    for (const char* c = text; *c != '\0'; ++c) {
      if (*c == '\'') {
        if (inPiece && !afterQuote) {
          put("''", 2);
          afterQuote = true;
          continue;
        }
        if (inPiece) put("'", 1);
        if (any) put(".", 1);
        put("\"\\047\"", 6);
        inPiece = false;
        any = true;
        continue;
      }
      if (!inPiece) {
        if (any) put(".", 1);
        put("'", 1);
        inPiece = true;
        any = true;
      }
      const char plain = *c == '\n' || *c == '\r' ? ' ' : *c;
      put(&plain, 1);
      afterQuote = false;
    }
    if (inPiece) {
      put("'", 1);
    } else if (!any) {
      put("''", 2);
    }
    return length_;
  }

 private:
  void put(const char* text, size_t n) {
    if (out_ != nullptr) {
      std::memcpy(out_, text, n);
      out_ += n;
    }
    length_ += n;
  }
  char* out_;
  size_t length_ = 0;
};

size_t quotedLength(const char* text) { return QuotedWriter(nullptr).write(text); }

char* putQuoted(char* out, const char* text) { return out + QuotedWriter(out).write(text); }

char* putText(char* out, const char* text, size_t length) {
  std::memcpy(out, text, length);
  return out + length;
}

bool addSize(size_t& total, size_t more) {
  if (more > SIZE_MAX - total) return false;
  total += more;
  return true;
}

// False when the data may not have reached the file. The descriptor is gone
// either way: a close interrupted by a signal has still closed it.
bool closeFile(int fd) { return ::close(fd) == 0 || errno == EINTR; }

// Writes the series data file lines for values[0..count-1] to fd through a
// fixed buffer, so memory stays flat however long the series. False when a
// write failed.
bool writeSeries(int fd, const double* values, int count) {
  char buffer[16384];
  char* p = buffer;
  char* const flushAt = buffer + sizeof buffer - kMaxLineLength;
  IndexCounter index;
  for (int i = 0; i < count; ++i, index.next()) {
    if (p > flushAt) {
      if (!writeAll(fd, buffer, static_cast<size_t>(p - buffer))) return false;
      p = buffer;
    }
    p = putSeriesLine(p, index, values[i]);
  }
  return writeAll(fd, buffer, static_cast<size_t>(p - buffer));
}

// The process-wide list of series files to delete at the next close. Plain
// members with initialisers make it constant-initialised, so it is ready
// before any static constructor of the host runs.
struct NameList {
  char** names = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  ~NameList() {
    // At exit the storage goes; files still listed stay on disk.
    for (size_t i = 0; i < size; ++i) std::free(names[i]);
    std::free(names);
    names = nullptr;
    size = capacity = 0;
  }
};

NameList gplottmpnamelist;

bool reserveUnlinkSlot() {
  NameList& list = gplottmpnamelist;
  if (list.size < list.capacity) return true;
  const size_t grown = list.capacity == 0 ? 16 : list.capacity * 2;
  if (grown > SIZE_MAX / sizeof(char*)) return false;
  void* more = std::realloc(list.names, grown * sizeof(char*));
  if (more == nullptr) return false;
  list.names = static_cast<char**>(more);
  list.capacity = grown;
  return true;
}

// Takes ownership of `name` (malloc'd). The caller reserves the slot first,
// so that registering cannot fail once a file exists.
void addToUnlinkList(char* name) {
  dbgprintf("Adding %s to the list of files to remove later\n", name);
  NameList& list = gplottmpnamelist;
  list.names[list.size++] = name;
}

void unlinkAllTmpFiles() {
  NameList& list = gplottmpnamelist;
  while (list.size > 0) {
    char* name = list.names[list.size - 1];
    std::remove(name);
    dbgprintf("Removing %s\n", name);
    std::free(name);
    --list.size;
  }
  std::free(list.names);
  list.names = nullptr;
  list.capacity = 0;
}

// Directory for series files: $TMPDIR when it names a directory.
const char* seriesDirectory() {
  const char* dir = std::getenv("TMPDIR");
  struct stat info;
  if (dir != nullptr && *dir != '\0' && ::stat(dir, &info) == 0 && S_ISDIR(info.st_mode)) return dir;
  return P_tmpdir;
}

// The current directory in a heap buffer of `reserve` spare bytes beyond its
// terminator; its length goes to `length`. Null when it is unknown or no
// memory can be had (errno tells which).
char* currentDirectory(size_t reserve, size_t& length) {
  for (size_t size = 256; size <= SIZE_MAX / 2 - reserve; size *= 2) {
    auto* buffer = static_cast<char*>(std::malloc(size + reserve));
    if (buffer == nullptr) return nullptr;
    if (::getcwd(buffer, size) != nullptr) {
      length = std::strlen(buffer);
      return buffer;
    }
    const int failure = errno;
    std::free(buffer);
    if (failure != ERANGE) {
      errno = failure;
      return nullptr;
    }
  }
  errno = ENAMETOOLONG;
  return nullptr;
}

constexpr char kSeriesFileName[] = "TavuXXXXXX";

// A heap copy of "<directory>/TavuXXXXXX" for a new series file, the
// directory made absolute: a host that changes directory later must still
// reach its files, and so must gnuplot, which may have started elsewhere.
char* seriesFileTemplate() {
  const char* dir = seriesDirectory();
  size_t room = std::strlen(dir);
  if (!addSize(room, 2 + sizeof kSeriesFileName)) return nullptr;  // two slashes at most
  char* name = nullptr;
  size_t cwdLength = 0;
  if (dir[0] != '/') {
    name = currentDirectory(room, cwdLength);
    if (name == nullptr) {
      if (errno == ENOMEM) return nullptr;
      // The relative directory cannot be pinned down: the fixed one serves.
      dir = P_tmpdir;
      room = std::strlen(dir) + 2 + sizeof kSeriesFileName;
    }
  }
  if (name == nullptr) {
    name = static_cast<char*>(std::malloc(room));
    if (name == nullptr) return nullptr;
  }
  char* p = name + cwdLength;
  if (cwdLength > 0 && p[-1] != '/') *p++ = '/';
  p = putText(p, dir, std::strlen(dir));
  if (p[-1] != '/') *p++ = '/';
  putText(p, kSeriesFileName, sizeof kSeriesFileName);
  return name;
}

// gnuplot does not read a file under these names: "<cmd" runs a shell
// command, "$name" is a datablock, "-" is its own input, "+" and "++" are
// pseudo-files. With "./" before it, such a name says the file again.
bool namesAnotherSource(const char* name) {
  return name[0] == '<' || name[0] == '$' || std::strcmp(name, "-") == 0 || std::strcmp(name, "+") == 0 ||
         std::strcmp(name, "++") == 0;
}

constexpr char kPlotFileTemplate[] = P_tmpdir "/gplot2-XXXXXX";
static_assert(sizeof kPlotFileTemplate <= sizeof(plot_t::tmpFileName), "plot file path must fit in plot_t");

// Appended to the plot's own file name for the file that replaces it.
constexpr char kFreshSuffix[] = "-XXXXXX";

}  // namespace

plot_t* openPlot(char* title) {
  auto* plot = static_cast<plot_t*>(std::calloc(1, sizeof(plot_t)));
  if (plot == nullptr) return nullptr;

  // Composed before gnuplot starts, so that running out of memory starts
  // nothing.
  char* titleLine = nullptr;
  size_t titleLength = 0;
  if (title != nullptr) {
    static constexpr char kHead[] = "set title ";
    size_t size = sizeof kHead - 1;
    if (!addSize(size, quotedLength(title)) || !addSize(size, 1)) {
      std::free(plot);
      return nullptr;
    }
    titleLine = static_cast<char*>(std::malloc(size));
    if (titleLine == nullptr) {
      std::free(plot);
      return nullptr;
    }
    char* p = putText(titleLine, kHead, sizeof kHead - 1);
    p = putQuoted(p, title);
    *p++ = '\n';
    titleLength = static_cast<size_t>(p - titleLine);
  }

  plot->cmdStream = openCommandPipe("gnuplot");
  if (plot->cmdStream == nullptr) {
    std::free(titleLine);
    std::free(plot);
    return nullptr;
  }
  std::setvbuf(plot->cmdStream, nullptr, _IONBF, 0);

  if (titleLine != nullptr) {
    sendLine(plot, titleLine, titleLength);
    std::free(titleLine);
  }

  char path[sizeof kPlotFileTemplate];
  std::memcpy(path, kPlotFileTemplate, sizeof path);
  const int fd = makeTempFile(path);
  if (fd >= 0) {
    closeFile(fd);
    std::memcpy(plot->tmpFileName, path, sizeof path);
  }
  return plot;
}

void Send_2_plot_(plot_t* plot, char* format, ...) {
  if (!isOpen(plot) || format == nullptr) return;
  // Sized from the format first; grown, never cut, when the text is longer.
  const size_t formatLength = std::strlen(format);
  size_t capacity = formatLength > SIZE_MAX / 2 ? SIZE_MAX : 2 * formatLength;
  if (capacity < 512) capacity = 512;
  auto* buffer = static_cast<char*>(std::malloc(capacity));
  if (buffer == nullptr) return;

  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(buffer, capacity, format, args);
  va_end(args);
  if (length >= 0 && static_cast<size_t>(length) >= capacity) {
    std::free(buffer);
    capacity = static_cast<size_t>(length) + 1;
    buffer = static_cast<char*>(std::malloc(capacity));
    if (buffer != nullptr) std::vsnprintf(buffer, capacity, format, again);
  }
  va_end(again);
  if (buffer == nullptr) return;
  if (length >= 0) {
    // The terminator's place takes the newline: one write, one command.
    buffer[length] = '\n';
    sendLine(plot, buffer, static_cast<size_t>(length) + 1);
  }
  std::free(buffer);
}

int closePlot(plot_t* plot) {
  if (plot != nullptr) {
    if (plot->cmdStream != nullptr) {
      SigpipeGuard guard;
      std::fflush(plot->cmdStream);
      pclose(plot->cmdStream);
    }
    plot->tmpFileName[sizeof plot->tmpFileName - 1] = '\0';
    if (plot->tmpFileName[0] != '\0') std::remove(plot->tmpFileName);
    std::free(plot);
  }
  unlinkAllTmpFiles();
  return 0;
}

void plotDoubles(double* values, int count, plot_t* plot, bool smooth) {
  if (!isOpen(plot) || (values == nullptr && count > 0)) return;
  plot->tmpFileName[sizeof plot->tmpFileName - 1] = '\0';
  const size_t nameLength = std::strlen(plot->tmpFileName);
  if (nameLength == 0) return;
  // gnuplot may still be reading the file for an earlier command, long after
  // it was sent. The new series goes into a fresh file that then replaces
  // the old one whole, so gnuplot opens one complete series or the other,
  // never a cut one; a link planted in the file's place is replaced, not
  // followed.
  char fresh[sizeof plot->tmpFileName + sizeof kFreshSuffix];
  putText(putText(fresh, plot->tmpFileName, nameLength), kFreshSuffix, sizeof kFreshSuffix);
  const int fd = makeTempFile(fresh);
  if (fd < 0) return;
  const bool written = writeSeries(fd, values, count);
  const bool closed = closeFile(fd);
  if (!written || !closed || std::rename(fresh, plot->tmpFileName) != 0) {
    ::unlink(fresh);
    return;
  }
  // count - 1 in a wider type: INT_MIN must not overflow.
  Send_2_plot_(plot, const_cast<char*>("plot [0:%lld] '%s' %s notitle with lines"), static_cast<long long>(count) - 1,
               plot->tmpFileName, smooth ? "smooth csplines" : "");
}

char* writeDoubleVector(double* values, int count) {
  if (values == nullptr && count > 0) return nullptr;
  char* name = seriesFileTemplate();
  if (name == nullptr) return nullptr;
  // Room in the list before the file exists: once made, it is always listed.
  if (!reserveUnlinkSlot()) {
    std::free(name);
    return nullptr;
  }
  const int fd = makeTempFile(name);
  if (fd < 0) {
    std::free(name);
    return nullptr;
  }
  writeSeries(fd, values, count);
  closeFile(fd);
  addToUnlinkList(name);
  return name;
}

void dataMPlot(plot_t* plot, char* (*writer)(...), int count, void** series, char** titles, int* lengths, bool flag) {
  static_cast<void>(flag);
  if (!isOpen(plot) || writer == nullptr || count < 1 || series == nullptr || titles == nullptr || lengths == nullptr)
    return;
  const auto n = static_cast<size_t>(count);
  auto* names = static_cast<char**>(std::calloc(n, sizeof(char*)));
  if (names == nullptr) return;
  auto releaseNames = [&] {
    for (size_t i = 0; i < n; ++i) std::free(names[i]);
    std::free(names);
  };

  static constexpr char kPlot[] = "plot ";
  static constexpr char kTitle[] = " title ";
  size_t size = sizeof kPlot - 1 + 1;  // and the newline
  bool ok = true;
  bool any = false;
  try {
    for (size_t i = 0; i < n && ok; ++i) {
      const char* written = writer(series[i], lengths[i]);
      if (written == nullptr) continue;
      // Copied at once: a writer may hand back the same buffer every time.
      const size_t length = std::strlen(written);
      const size_t lead = namesAnotherSource(written) ? 2 : 0;
      names[i] = static_cast<char*>(std::malloc(lead + length + 1));
      if (names[i] == nullptr) {
        ok = false;
        break;
      }
      std::memcpy(names[i], "./", lead);
      std::memcpy(names[i] + lead, written, length + 1);
      const char* title = titles[i] != nullptr ? titles[i] : "";
      ok = addSize(size, quotedLength(names[i])) && addSize(size, quotedLength(title)) &&
           addSize(size, (sizeof kTitle - 1) + 1);  // and the comma
      any = true;
    }
  } catch (...) {
    // A host writer that throws must not leak what was taken so far.
    releaseNames();
    throw;
  }
  char* command = ok && any ? static_cast<char*>(std::malloc(size)) : nullptr;
  if (command == nullptr) {
    releaseNames();
    return;
  }

  char* p = putText(command, kPlot, sizeof kPlot - 1);
  bool first = true;
  for (size_t i = 0; i < n; ++i) {
    if (names[i] == nullptr) continue;
    if (!first) *p++ = ',';
    first = false;
    p = putQuoted(p, names[i]);
    p = putText(p, kTitle, sizeof kTitle - 1);
    p = putQuoted(p, titles[i] != nullptr ? titles[i] : "");
    std::free(names[i]);
    names[i] = nullptr;
  }
  *p++ = '\n';
  // Sent as it stands: no format conversion ever touches names or titles.
  sendLine(plot, command, static_cast<size_t>(p - command));
  std::free(command);
  std::free(names);
}
