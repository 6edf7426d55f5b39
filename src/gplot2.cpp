// The six functions of the interface, each as the steps it takes. What they
// stand on: command_text.h (composing and sending a command, the quoting
// rule, what can be named as a file), data_files.h (data files),
// unlink_list.h (the files closePlot removes), series_format.h (the lines
// of a data file), writes.h and platform.h beneath them.
#include "gplot2.h"

#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "command_text.h"
#include "data_files.h"
#include "platform.h"
#include "unlink_list.h"

namespace {

bool isOpen(const plot_t* plot) { return plot != nullptr && plot->cmdStream != nullptr; }

// What the library keeps of a plot beyond what hosts see: the record the
// host holds comes first, so that the host's pointer is this one's.
struct PlotRecord {
  plot_t plot;
  // The pipe openPlot started. A host may point cmdStream elsewhere; only
  // this one is pclose's to close.
  FILE* pipe;
  // Who opened it: a forked child holds a copy of the record, and the
  // parent's gnuplot and data file are not the child's to close or remove.
  ProcessId owner;
  // Series files of plotDoubles calls that could not wait for gnuplot to
  // let go of the plot's file.
  OwnFiles ownFiles;
};
static_assert(std::is_standard_layout<PlotRecord>::value && offsetof(PlotRecord, plot) == 0,
              "a plot_t* must be its PlotRecord's address");

PlotRecord* recordOf(plot_t* plot) { return reinterpret_cast<PlotRecord*>(plot); }

// The plot's own data file. Its path is in the record's field when it fits
// there; a longer one (a Windows user's temp directory) is kept in storage
// allocated with the record, right after it, and the field holds "" with
// this tag after its terminator, so that a host sees no path it could cut.
constexpr char kPathAfterRecord[] = "\0gplot2: path after the record";
static_assert(sizeof kPathAfterRecord <= sizeof(plot_t::tmpFileName), "the tag fits the field");

// The path of the plot's data file, or null when it has none.
const char* plotFile(plot_t* plot) {
  plot->tmpFileName[sizeof plot->tmpFileName - 1] = '\0';
  if (plot->tmpFileName[0] != '\0') return plot->tmpFileName;
  if (std::memcmp(plot->tmpFileName, kPathAfterRecord, sizeof kPathAfterRecord) == 0)
    return reinterpret_cast<const char*>(recordOf(plot) + 1);
  return nullptr;
}

// A heap copy of a writer's name, made at once since a writer may reuse
// its buffer; null when the series is to be left out (a name no command can
// carry) or no memory can be had (`ok` false then).
char* copyName(const char* written, bool& ok) {
  if (!canNameFile(written)) return nullptr;
  const size_t size = std::strlen(written) + 1;
  auto* name = static_cast<char*>(std::malloc(size));
  if (name == nullptr) {
    ok = false;
    return nullptr;
  }
  std::memcpy(name, written, size);
  return name;
}

// A writer is handed over as `char* (*)(...)`, a type no writer has: a call
// through it is undefined, and sanitizers say so. The library's own writer
// is called as what it is, a host's as what the header tells hosts to define.
char* callWriter(char* (*writer)(...), void* data, int length) {
  if (writer == reinterpret_cast<char* (*)(...)>(&writeDoubleVector))
    return writeDoubleVector(static_cast<double*>(data), length);
  return reinterpret_cast<char* (*)(void*, int)>(writer)(data, length);
}

// The names one dataMPlot call collects, one a series (null: left out),
// released however the call ends, also when a host writer throws.
class SeriesNames {
 public:
  explicit SeriesNames(size_t count) : count_(count), names_(static_cast<char**>(std::calloc(count, sizeof(char*)))) {}
  ~SeriesNames() {
    for (size_t i = 0; names_ != nullptr && i < count_; ++i) std::free(names_[i]);
    std::free(names_);
  }
  SeriesNames(const SeriesNames&) = delete;
  SeriesNames& operator=(const SeriesNames&) = delete;

  // Every writer in series order, each name copied at once, since a writer
  // may hand back the same buffer every time. False when memory runs out.
  bool collect(char* (*writer)(...), void** series, const int* lengths) {
    if (names_ == nullptr) return false;
    for (size_t i = 0; i < count_; ++i) {
      bool ok = true;
      names_[i] = copyName(callWriter(writer, series[i], lengths[i]), ok);
      if (!ok) return false;
    }
    return true;
  }
  size_t size() const { return count_; }
  const char* operator[](size_t i) const { return names_[i]; }

 private:
  size_t count_;
  char** names_;
};

// A null title counts as empty.
const char* titleOf(const char* title) { return title != nullptr ? title : ""; }

}  // namespace

plot_t* openPlot(char* title) {
  char path[kPlotFileRoom];
  const size_t pathLength = plotFileTemplate(path);
  // Where every path fits (POSIX), the code for a long one is not made.
  constexpr bool kMayNotFit = kPlotFileRoom > sizeof(plot_t::tmpFileName);
  const bool inField = !kMayNotFit || pathLength < sizeof(plot_t::tmpFileName);
  auto* record = static_cast<PlotRecord*>(std::calloc(1, sizeof(PlotRecord) + (inField ? 0 : pathLength + 1)));
  if (record == nullptr) return nullptr;
  plot_t* const plot = &record->plot;
  // Composed before gnuplot starts, so that running out of memory starts
  // nothing.
  CommandText titleCommand;
  if (title != nullptr) {
    titleCommand.put("set title ");
    titleCommand.putQuoted(title);
  }
  if (titleCommand.failed()) {
    std::free(plot);
    return nullptr;
  }
  record->owner = currentProcess();
  plot->cmdStream = record->pipe = openCommandPipe("gnuplot");
  if (plot->cmdStream == nullptr) {
    std::free(plot);
    return nullptr;
  }
  std::setvbuf(plot->cmdStream, nullptr, _IONBF, 0);
  if (title != nullptr) titleCommand.send(plot->cmdStream);
  if (makePlotFile(path)) {
    if (inField) {
      std::memcpy(plot->tmpFileName, path, pathLength + 1);
    } else if constexpr (kMayNotFit) {
      std::memcpy(record + 1, path, pathLength + 1);
      std::memcpy(plot->tmpFileName, kPathAfterRecord, sizeof kPathAfterRecord);
    }
  }
  return plot;
}

void Send_2_plot_(plot_t* plot, char* format, ...) {
  if (!isOpen(plot) || format == nullptr) return;
  CommandText command;
  va_list args;
  va_start(args, format);
  command.putFormatted(format, args);
  va_end(args);
  command.send(plot->cmdStream);
}

int closePlot(plot_t* plot) {
  if (plot != nullptr) {
    const bool own = recordOf(plot)->owner == currentProcess();
    if (plot->cmdStream != nullptr) {
      const bool pipe = plot->cmdStream == recordOf(plot)->pipe;
      if (pipe && !own) {
        // A forked child's copy: the parent's gnuplot is the parent's to end.
        releaseInheritedPipe(plot->cmdStream);
      } else {
        sendToStream(plot->cmdStream, nullptr, 0);
        // Nothing is left to write: the wait for gnuplot is the host's time,
        // and a SIGPIPE sent meanwhile is the host's signal. A stream of the
        // host's own is only closed, and the pipe it replaced is the host's.
        if (pipe) {
          closeCommandPipe(plot->cmdStream);
        } else {
          std::fclose(plot->cmdStream);
        }
      }
    }
    // A forked child's copy names the parent's files: released, not removed.
    const char* file = own ? plotFile(plot) : nullptr;
    if (file != nullptr) std::remove(file);
    releaseOwnFiles(file, recordOf(plot)->ownFiles);
    std::free(plot);
  }
  unlinkAllTmpFiles();
  return 0;
}

void plotDoubles(double* values, int count, plot_t* plot, bool smooth) {
  if (!isOpen(plot) || (values == nullptr && count > 0)) return;
  const char* file = plotFile(plot);
  char fresh[kFreshRoom];
  const char* named =
      file != nullptr ? replaceWithSeries(file, values, count, recordOf(plot)->ownFiles, fresh) : nullptr;
  if (named == nullptr) return;
  CommandText command;
  // count - 1 in a wider type: INT_MIN must not overflow.
  command.putPrintf("plot [0:%lld] ", static_cast<long long>(count) - 1);
  command.putFileName(named);
  command.put(smooth ? " smooth csplines notitle with lines" : "  notitle with lines");
  command.send(plot->cmdStream);
}

char* writeDoubleVector(double* values, int count) {
  if (values == nullptr && count > 0) return nullptr;
  return makeSeriesFile(values, count);
}

void dataMPlot(plot_t* plot, char* (*writer)(...), int count, void** series, char** titles, int* lengths, bool flag) {
  static_cast<void>(flag);
  if (!isOpen(plot) || writer == nullptr || count < 1 || series == nullptr || titles == nullptr || lengths == nullptr)
    return;
  SeriesNames names(static_cast<size_t>(count));
  if (!names.collect(writer, series, lengths)) return;
  size_t expected = 8;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] != nullptr) expected += std::strlen(names[i]) + std::strlen(titleOf(titles[i])) + 14;
  }
  CommandText command;
  command.expect(expected);
  command.put("plot ");
  bool any = false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == nullptr) continue;
    if (any) command.put(',');
    any = true;
    command.putFileName(names[i]);
    command.put(" title ");
    command.putQuoted(titleOf(titles[i]));
  }
  // Sent as it stands: no format conversion ever touches names or titles.
  if (any) command.send(plot->cmdStream);
}
