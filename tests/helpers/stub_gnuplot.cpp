// Stands in for gnuplot in the tests: appends every byte it reads on its
// standard input to $GNUPLOT_STUB_OUT, and ends at the end of its input.
// $GNUPLOT_STUB_MODE makes it misbehave the way a real gnuplot may:
//   exit-now        ends before reading anything
//   exit-after=N    ends after N lines
//   slow            starts late and reads in small bites
//   linger          stays half a second after the end of its input
//   exit-late       ends 0.3 s after it starts, having read nothing
//   read-files      after each plot command, records each file it names
//                   ("<file NAME\n" and what the file holds), read when the
//                   command is, as gnuplot would
// With read-files, $GNUPLOT_STUB_HOLD_MS=N holds each file N ms after it has
// read it, open as a Windows gnuplot's C runtime opens it (fopen: sharing
// reading and writing, not deletion), so that it can be neither replaced nor
// deleted meanwhile; what it read is recorded before the hold.
#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "gnuplot_model.h"

namespace {

void pause(long long nanoseconds) {
  timespec t{static_cast<time_t>(nanoseconds / 1000000000LL), static_cast<long>(nanoseconds % 1000000000LL)};
  while (nanosleep(&t, &t) != 0) {
  }
}

void writeAll(int fd, const char* p, size_t n) {
  while (n > 0 && fd >= 0) {
    const ssize_t w = write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// The whole file, open as gnuplot opens it, and then held `holdMs` ms;
// false when it cannot be opened.
bool readHeld(const std::string& name, std::string& bytes, long holdMs, int out, const std::string& before) {
#ifdef _WIN32
  HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char chunk[65536];
  DWORD n = 0;
  while (ReadFile(file, chunk, sizeof chunk, &n, nullptr) && n > 0) bytes.append(chunk, n);
#else
  std::ifstream file(name, std::ios::binary);
  if (!file.is_open()) return false;
  std::ostringstream all;
  all << file.rdbuf();
  bytes = all.str();
#endif
  const std::string shown = before + "<file " + name + "\n" + bytes;
  writeAll(out, shown.data(), shown.size());
  pause(holdMs * 1000000LL);
#ifdef _WIN32
  CloseHandle(file);
#endif
  return true;
}

// The files a plot command names, each as "<file NAME\n" and its bytes.
// Held files are recorded as they are read (the command line first), the
// others with the line once all are read.
std::string filesOf(const std::string& line, long holdMs, int out, std::string before) {
  constexpr size_t npos = std::string::npos;
  std::string shown;
  if (line.compare(0, 5, "plot ") != 0) return before;
  size_t at = 5;
  if (line.compare(at, 1, "[") == 0) {
    at = line.find("] ", at);
    if (at == npos) return shown;
    at += 2;
  }
  for (;;) {
    std::string name, title;
    const size_t end = testing_support::readString(line, at, name);
    if (end == npos) break;
    if (holdMs >= 0) {
      std::string bytes;
      // Recorded at once, as a held file is, so that the record keeps the command's order.
      if (!readHeld(name, bytes, holdMs, out, before)) {
        const std::string unread = before + "<file " + name + " cannot be read\n";
        writeAll(out, unread.data(), unread.size());
      }
      before.clear();
    } else {
      std::ifstream in(name, std::ios::binary);
      std::ostringstream all;
      if (in.is_open()) all << in.rdbuf();
      shown += "<file " + name + (in.is_open() ? "\n" : " cannot be read\n") + all.str();
    }
    // dataMPlot's: a title, then a comma before the next series.
    if (line.compare(end, 7, " title ") != 0) break;
    at = testing_support::readString(line, end + 7, title);
    if (at == npos || line.compare(at, 1, ",") != 0) break;
    ++at;
  }
  return before + shown;
}

}  // namespace

int main() {
  const char* mode = std::getenv("GNUPLOT_STUB_MODE");
  if (mode == nullptr) mode = "";
  if (std::strcmp(mode, "exit-now") == 0) return 0;
  if (std::strcmp(mode, "exit-late") == 0) {
    pause(300 * 1000000L);
    return 0;
  }
  long linesLeft = -1;
  if (std::strncmp(mode, "exit-after=", 11) == 0) linesLeft = std::atol(mode + 11);
  const bool slow = std::strcmp(mode, "slow") == 0;
  const bool readFiles = std::strcmp(mode, "read-files") == 0;
  const char* hold = std::getenv("GNUPLOT_STUB_HOLD_MS");
  const long holdMs = hold != nullptr && *hold != '\0' ? std::atol(hold) : -1;
  std::string pending;

  const char* outPath = std::getenv("GNUPLOT_STUB_OUT");
#ifdef O_BINARY
  // Where the C library would translate line ends, what arrives is recorded as it came.
  setmode(0, O_BINARY);
  const int out = outPath != nullptr ? open(outPath, O_WRONLY | O_CREAT | O_APPEND | O_BINARY, 0600) : -1;
#else
  const int out = outPath != nullptr ? open(outPath, O_WRONLY | O_CREAT | O_APPEND, 0600) : -1;
#endif
  if (slow) pause(200 * 1000000L);
  char buffer[65536];
  const size_t bite = slow ? 700 : sizeof buffer;
  for (;;) {
    if (linesLeft == 0) break;
    if (slow) pause(20 * 1000L);
    const ssize_t n = read(0, buffer, linesLeft >= 0 ? 1 : bite);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) break;
    if (linesLeft > 0 && buffer[0] == '\n') --linesLeft;
    if (!readFiles) {
      writeAll(out, buffer, static_cast<size_t>(n));
      continue;
    }
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = filesOf(pending.substr(0, end), holdMs, out, pending.substr(0, end + 1));
      writeAll(out, line.data(), line.size());
    }
  }
  writeAll(out, pending.data(), pending.size());
  if (out >= 0) close(out);
  if (std::strcmp(mode, "linger") == 0) pause(500 * 1000000L);
  return 0;
}
