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

// Holds one signal off the calling thread during the library's own writes
// (SIGPIPE for a gnuplot that has ended, SIGXFSZ for a file-size limit) and
// takes back only the one those writes raised: the write must have failed
// with the error that comes with the signal, and the signal must not have
// been pending before. Any other, sent by someone else meanwhile, reaches
// the host when its mask comes back as it was.
class SignalGuard {
 public:
  SignalGuard(int signo, int raisedWith) : signo_(signo), raisedWith_(raisedWith) {
    sigemptyset(&only_);
    sigaddset(&only_, signo);
    sigset_t pending;
    sigemptyset(&pending);
    wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, signo) == 1;
    blocked_ = pthread_sigmask(SIG_BLOCK, &only_, &saved_) == 0;
  }
  // Called with errno right after a guarded write failed.
  void failed(int error) {
    if (error == raisedWith_) raised_ = true;
  }
  ~SignalGuard() {
    const int savedErrno = errno;
    if (blocked_ && raised_ && !wasPending_) {
      sigset_t pending;
      sigemptyset(&pending);
      // Known to be pending and blocked, so sigwait returns at once.
      int taken = 0;
      if (sigpending(&pending) == 0 && sigismember(&pending, signo_) == 1)
        while (sigwait(&only_, &taken) == EINTR) {
        }
    }
    if (blocked_) pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    errno = savedErrno;
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  sigset_t only_;
  sigset_t saved_;
  int signo_;
  int raisedWith_;
  bool wasPending_ = false;
  bool blocked_ = false;
  bool raised_ = false;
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
  SignalGuard guard(SIGPIPE, EPIPE);
  // Anything the host wrote to the stream itself goes first.
  if (std::fflush(plot->cmdStream) != 0) guard.failed(errno);
  const int fd = fileno(plot->cmdStream);
  if (fd >= 0 && !writeAll(fd, line, length)) guard.failed(errno);
}

// Caller text as a gnuplot string, quotes included. The text goes between
// single quotes, where gnuplot expands nothing, with each single quote
// doubled; line breaks become blanks, since they would end the command.
// gnuplot misreads a doubled quote right after the opening quote or right
// after another doubled quote, so a text with a leading quote or two quotes
// in a row goes into one double-quoted string instead. There a backslash
// goes before each double quote, backslash and backquote (which gnuplot
// would run as a command); single quotes stay as they are, but gnuplot's
// macro pass counts them through the whole line, so an odd one out is
// written "\047" to keep @words in later strings unexpanded. (An octal
// escape costs gnuplot time in proportion to the rest of the line: one is
// the most a text gets.) With `out` null, only the length is worked out.
class QuotedWriter {
 public:
  explicit QuotedWriter(char* out) : out_(out) {}
  size_t write(const char* text) {
    if (text[0] == '\'' || std::strstr(text, "''") != nullptr) {
      writeDoubleQuoted(text);
    } else {
      put("'", 1);
      for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\'') {
          put("''", 2);
        } else {
          putPlain(*c);
        }
      }
      put("'", 1);
    }
    return length_;
  }

 private:
  void writeDoubleQuoted(const char* text) {
    size_t quotes = 0;
    const char* lastQuote = nullptr;
    for (const char* c = text; *c != '\0'; ++c) {
      if (*c == '\'') {
        ++quotes;
        lastQuote = c;
      }
    }
    const char* oddQuote = quotes % 2 != 0 ? lastQuote : nullptr;
    put("\"", 1);
    for (const char* c = text; *c != '\0'; ++c) {
      if (c == oddQuote) {
        put("\\047", 4);
      } else if (*c == '"' || *c == '\\' || *c == '`') {
        const char escaped[2] = {'\\', *c};
        put(escaped, 2);
      } else {
        putPlain(*c);
      }
    }
    put("\"", 1);
  }
  void putPlain(char c) {
    const char plain = c == '\n' || c == '\r' ? ' ' : c;
    put(&plain, 1);
  }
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
// write failed, with errno telling why.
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

// Fills a new series file and closes it. False when the file may not hold
// the whole series (a full disk, a quota, a file-size limit, an I/O error,
// a failed close): the caller then removes it, since gnuplot would draw a
// cut series without a word. A file-size limit raises SIGXFSZ, whose
// default action would end the host; it is taken back when this write
// raised it.
bool fillSeriesFile(int fd, const double* values, int count) {
  bool written = false;
  {
    SignalGuard guard(SIGXFSZ, EFBIG);
    written = writeSeries(fd, values, count);
    if (!written) guard.failed(errno);
  }
  const bool closed = closeFile(fd);
  return written && closed;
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

// A line break cannot be named to gnuplot: it would end the command.
bool hasLineBreak(const char* text) { return std::strpbrk(text, "\n\r") != nullptr; }

// Directory for series files: $TMPDIR when it names a directory that can be
// named in a command.
const char* seriesDirectory() {
  const char* dir = std::getenv("TMPDIR");
  struct stat info;
  if (dir != nullptr && *dir != '\0' && !hasLineBreak(dir) && ::stat(dir, &info) == 0 && S_ISDIR(info.st_mode))
    return dir;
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
// pseudo-files, and "~/" is read from $HOME. With "./" before it, such a
// name says the file again.
bool namesAnotherSource(const char* name) {
  return name[0] == '<' || name[0] == '$' || std::strncmp(name, "~/", 2) == 0 || std::strcmp(name, "-") == 0 ||
         std::strcmp(name, "+") == 0 || std::strcmp(name, "++") == 0;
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
      {
        SignalGuard guard(SIGPIPE, EPIPE);
        if (std::fflush(plot->cmdStream) != 0) guard.failed(errno);
      }
      // Nothing is left to write: the wait for gnuplot is the host's time,
      // and a SIGPIPE sent meanwhile is the host's signal.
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
  if (!fillSeriesFile(fd, values, count) || std::rename(fresh, plot->tmpFileName) != 0) {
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
  if (!fillSeriesFile(fd, values, count)) {
    ::unlink(name);
    std::free(name);
    return nullptr;
  }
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
      // gnuplot reads '' as the previous file: drawn again under this title.
      if (written == nullptr || written[0] == '\0') continue;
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
