// Stands in for gnuplot in the tests: appends every byte it reads on its
// standard input to $GNUPLOT_STUB_OUT, and ends at the end of its input.
// $GNUPLOT_STUB_MODE makes it misbehave the way a real gnuplot may:
//   exit-now        ends before reading anything
//   exit-after=N    ends after N lines
//   slow            starts late and reads in small bites
//   linger          stays half a second after the end of its input
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

void pause(long nanoseconds) {
  timespec t{nanoseconds / 1000000000L, nanoseconds % 1000000000L};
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

}  // namespace

int main() {
  const char* mode = std::getenv("GNUPLOT_STUB_MODE");
  if (mode == nullptr) mode = "";
  if (std::strcmp(mode, "exit-now") == 0) return 0;
  long linesLeft = -1;
  if (std::strncmp(mode, "exit-after=", 11) == 0) linesLeft = std::atol(mode + 11);
  const bool slow = std::strcmp(mode, "slow") == 0;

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
    writeAll(out, buffer, static_cast<size_t>(n));
    if (linesLeft > 0 && buffer[0] == '\n') --linesLeft;
  }
  if (out >= 0) close(out);
  if (std::strcmp(mode, "linger") == 0) pause(500 * 1000000L);
  return 0;
}
