// gplot2: line graphs of numeric series, drawn by gnuplot.
//
// A plot is one gnuplot process, started through a pipe to its standard
// input. The library writes gnuplot commands down that pipe, one per line,
// and hands data over in temporary two-column text files ("index value",
// exactly as printf "%d %g\n" writes them in the "C" locale, rounded to
// nearest, with two exponent digits, as 1e-07, on Windows too) that it
// deletes when a plot is closed. Nothing is ever read back from gnuplot.
//
//     plot_t* p = openPlot((char*)"Sensor 3");       // null title: none
//     Send_2_plot_(p, (char*)"set terminal pngcairo");
//     Send_2_plot_(p, (char*)"set output '%s'", "sensor3.png");
//     plotDoubles(samples, n, p, /*smooth=*/false);
//     closePlot(p);                                   // waits for gnuplot
//
// The host must define the debug routine the library reports through:
//
//     int dbgprintf(const char* format, ...);  // any result type will do
//
// It receives exactly two messages, each a format with one string argument:
// "Adding %s to the list of files to remove later\n" when a series file is
// registered, and "Removing %s\n" when one is deleted.
//
// Rules that hold for every function below (what they mean in detail, most
// of it on signals: docs/robustness.md):
//  * Threads: the library is not thread-safe. Calls on one plot must not
//    overlap, and neither may calls that touch the list of files to remove
//    (closePlot, writeDoubleVector, dataMPlot with that writer), whatever
//    plot they concern. Nothing runs in the background.
//  * Signal handlers: no function may be called from a signal handler that
//    can interrupt a call of the library (a timer's, say). Exit handlers
//    and global destructors may call them (see closePlot).
//  * Errors: failure shows only as a null result (openPlot,
//    writeDoubleVector); nothing else is reported. A null pointer makes a
//    call do nothing, except where its function says otherwise (closePlot
//    with none still removes the registered files; `values` is not read
//    for a count below 1). A zero or negative count is an empty series:
//    plotDoubles still empties its file and sends its command,
//    writeDoubleVector makes and registers an empty file; dataMPlot does
//    nothing with fewer than one series. No call throws of its own; an
//    exception from a host's writer passes through dataMPlot.
//  * A gnuplot that is missing or has ended never ends the host, nor does a
//    file-size limit (RLIMIT_FSIZE): writes to gnuplot are then lost
//    silently, and a series file fails as on a full disk. SIGPIPE and
//    SIGXFSZ are held off for the library's own writes and taken back only
//    when such a write raised them; the host's dispositions, mask and
//    pending signals stay as they were, and a SIGPIPE or SIGXFSZ that
//    anybody else sends reaches the host (but for the rare cases
//    docs/robustness.md lists).
//  * A series file that cannot be written whole (full disk, quota, limit,
//    I/O error, failed close) is removed and reported as documented per
//    function; gnuplot is never handed a cut series.
//  * Commands reach gnuplot whole and in order, also when a signal handler
//    of the host interrupts a write or the host has made the pipe
//    non-blocking.
//  * Text the library places in a command (titles, file names) reaches
//    gnuplot exactly, with each line feed or carriage return as a blank:
//    nothing in it is taken for gnuplot's syntax (an @macro, a `command`, an
//    escape, the end of its string), and no text changes how gnuplot reads
//    another.
//  * Temporary files are created exclusively, for the user alone (mode
//    0600), and programs the host starts do not inherit them. The plot's own
//    data file lives in the temp directory (P_tmpdir; on Windows the
//    user's, from GetTempPath); series files, named "Tavu...", in $TMPDIR
//    when that names a directory (a relative one is taken from the current
//    directory when the file is made), else in the temp directory, without
//    notice. A $TMPDIR whose path holds a line feed or carriage return, or
//    leaves no room for a file's name in a path the system opens (on Linux,
//    longer than 4,084 characters), is not used.
//
// The parameter types (plain `char*` included) are part of the linked
// interface and must not change.
#ifndef GPLOT2_H
#define GPLOT2_H

#include <cstdio>

// The library's version; the build checks that it matches the project's.
#define GPLOT2_VERSION_MAJOR 0
#define GPLOT2_VERSION_MINOR 3
#define GPLOT2_VERSION_PATCH 0
#define GPLOT2_VERSION_STRING "0.3.0"

// One open plot. The library owns the record, the pipe and the data file;
// the host only holds the pointer from openPlot until closePlot.
//
// A host may point cmdStream at a stream of its own (a file or a memory
// stream, say): every command then goes there whole, and
// closePlot closes that stream with fclose and waits for nobody (with
// stdout, closePlot closes stdout). The library's pipe it replaced is then
// the host's: the host closes it with pclose, and until then the gnuplot
// behind it goes on. A stream with a writer of the host's own (fopencookie)
// must take all it is given: the C library itself loses data from a writer
// that returns a short count.
struct plot_t {
  FILE* cmdStream;       // write end of the pipe to gnuplot, unbuffered
  char tmpFileName[36];  // path of the plot's own data file; "" if none, or
                         // if the path is longer (the library keeps it)
};

// Starts "gnuplot" through the shell (cmd.exe on Windows; PATH decides
// which) and returns the new plot, or null when no memory or no pipe could
// be had (then nothing was started). Succeeds as soon as the shell runs;
// gnuplot itself is not tested.
// With a non-null `title`, sends "set title '<title>'" (quoted as above).
// Then creates the plot's own empty data file; if that fails the plot works
// on, but plotDoubles on it does nothing.
plot_t* openPlot(char* title);

// Where the compiler knows printf-style checks (GCC, Clang), a host gets
// its format warnings for Send_2_plot_; the linked name is the same. A
// command held in a variable goes as Send_2_plot_(p, (char*)"%s", buf):
// with a distribution's hardening flags (-Werror=format-security) a bare
// Send_2_plot_(p, buf) does not compile, and rightly, since a `%` in buf
// would be read as a conversion. A host that cannot change such calls
// defines GPLOT2_NO_FORMAT_CHECKS before including this header.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(GPLOT2_NO_FORMAT_CHECKS)
#define GPLOT2_PRINTF_LIKE(formatIndex, firstValue) __attribute__((format(printf, formatIndex, firstValue)))
#else
#define GPLOT2_PRINTF_LIKE(formatIndex, firstValue)
#endif

// Formats like printf and sends the result, followed by one newline, as one
// command. The newline is always added, also after an empty text or one that
// already ends in a newline. Text of any length is sent whole. Nothing is
// sent when `plot` or `format` is null, when the formatting fails, or when
// no memory can be had. Returns once the command is in the pipe: gnuplot
// acts on it later (a picture is written when gnuplot reaches "unset
// output"); only closePlot waits for gnuplot.
void Send_2_plot_(plot_t* plot, char* format, ...) GPLOT2_PRINTF_LIKE(2, 3);

// Ends the plot: closes the pipe, waits until gnuplot has ended (gnuplot
// ends at the end of its input; no quit is sent), deletes the plot's own
// data file and releases the record; the handle is gone afterwards. Then,
// also when `plot` is null, deletes every series file registered so far, for
// all plots, newest first (see writeDoubleVector). Always returns 0.
// On Windows a series file that a program still holds open (another plot's
// gnuplot reading it) cannot be deleted: it stays listed, and the first
// later closePlot that deletes it reports "Removing" for it then.
//
// Those are the files of every open plot: a gnuplot that has not read its
// own yet then draws nothing ("Cannot find or open file"). With several
// plots open, close the one that drew the files first, or draw the others
// with a writer of the host's own, whose files are the host's to delete.
//
// closePlot may be called from a host's exit handlers and global
// destructors too, after main has returned: the library keeps no state
// that its own teardown would release.
//
// A child forked without exec keeps copies of the open plots, which it
// must not draw on, and of each plot's pipe: the parent's closePlot waits
// until the child has closed the plot, called exec or ended. In the child,
// closePlot of such a plot lets go of the pipe and leaves the parent's
// gnuplot and files alone (it removes only the series files the child made
// itself).
int closePlot(plot_t* plot);

// Draws `values[0..count-1]` as one line: writes the series into a fresh
// file that then replaces the plot's own data file whole, and sends
//     plot [0:<count-1>] '<data file>' <option> notitle with lines
// where <option> is "smooth csplines" when `smooth`, else empty (leaving two
// blanks before notitle). A zero or negative count writes an empty file and
// still sends the command. gnuplot needs two values for a line: with one it
// refuses the range [0:0] ("Can't plot with an empty x range!") and draws
// nothing; with `smooth`, three: with two it refuses the splines ("Can't
// calculate splines, need at least 3 points"). Does nothing when `plot` or
// its data file is missing, when `values` is null while `count` is
// positive, or when the new file cannot be written or cannot take the old
// one's place (the previous series stays). On Windows a gnuplot holds the
// file while it reads it, and it cannot be replaced meanwhile: the call
// waits for it, 250 ms at most, and past that the command names the fresh
// file itself ("<data file>-XXXXXX"), which closePlot deletes.
//
// gnuplot reads the file at its own pace, often after later calls: in a
// live loop each picture shows one series, the one sent with its command
// or a newer one, never a mix of two, and frames may be skipped.
// Where the count changes from call to call, a newer series may thus be
// drawn in an older command's range [0:count-1], cut short or with room to
// spare. The last picture shows the last series in its own range. A host
// that needs each frame's own data in each picture (a PNG sequence) draws
// with writeDoubleVector and dataMPlot, whose files are new for every call.
void plotDoubles(double* values, int count, plot_t* plot, bool smooth);

// Writes `values[0..count-1]` into a new series file and returns its path.
// A zero or negative count gives an empty file. Announces the path through
// dbgprintf and registers it for deletion at the next closePlot of any plot.
// The returned string belongs to the library: do not free it; it stays
// valid until that closePlot. Series files stay on disk until then too: a
// long-running loop that draws with them should close and reopen its plot
// now and then. Returns null, with nothing made, announced or registered,
// when no file can be created or written whole, no memory can be had, or
// `values` is null while `count` is positive.
char* writeDoubleVector(double* values, int count);

// Draws several series in one graph, each with its title in the key. For
// i = 0..count-1, in order, calls `writer(series[i], lengths[i])`, which
// writes one series into a data file and returns its path (the library copies
// it at once, so a writer may reuse one buffer); writeDoubleVector is such a
// writer for series of doubles. When all writers have returned, sends
//     plot '<path 0>' title '<title 0>','<path 1>' title '<title 1>',...
// with paths and titles quoted as above and taken literally (a `%` stays a
// `%`). A path that gnuplot would not take for a file ("<command", which it
// would run, "$datablock", "-", "+", "++", "~/..." read from $HOME) is sent
// with "./" before it, which names the same file. A series whose writer
// returns null, "" (gnuplot's name for its previous file) or a path with a
// line feed or carriage return (which no command can carry) is left out; a
// null title counts as empty. Nothing is sent, and no writer is
// called, when `count` is below 1 or `plot`, `writer`, `series`, `titles` or
// `lengths` is null; nothing is sent when no series is left or no memory can
// be had. `flag` is reserved: it has no effect.
//
// A writer of the host's own is defined as `char* w(void* data, int length)`
// and passed as `reinterpret_cast<char* (*)(...)>(&w)`, as is
// writeDoubleVector; it is called with exactly those two arguments. Files a
// host writer makes are the host's to delete, once closePlot has returned
// (gnuplot has read them by then). An exception thrown by a host writer
// passes through to the caller after everything taken so far is released.
void dataMPlot(plot_t* plot, char* (*writer)(...), int count, void** series, char** titles, int* lengths, bool flag);

#endif  // GPLOT2_H
