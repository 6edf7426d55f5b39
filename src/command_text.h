// Internal to gplot2: the text of one gnuplot command, composed in memory
// and sent down the pipe whole, and the rule by which caller text is quoted
// in it. Everything here has internal linkage.
#ifndef GPLOT2_COMMAND_TEXT_H
#define GPLOT2_COMMAND_TEXT_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "writes.h"

namespace {

// What gnuplot can be handed as a file name, beside how it is quoted.

// A line break cannot be named to gnuplot: it would end the command.
inline bool hasLineBreak(const char* text) { return std::strpbrk(text, "\n\r") != nullptr; }

// Whether a name can stand for a file in a command at all: "" is gnuplot's
// name for its previous file, and a line break no command can carry.
inline bool canNameFile(const char* name) { return name != nullptr && name[0] != '\0' && !hasLineBreak(name); }

// gnuplot does not read a file under these names: "<cmd" runs a shell
// command, "$name" is a datablock, "-" is its own input, "+" and "++" are
// pseudo-files, and "~/" is read from $HOME. With "./" before it, such a
// name says the file again.
inline bool namesAnotherSource(const char* name) {
  return name[0] == '<' || name[0] == '$' || std::strncmp(name, "~/", 2) == 0 || std::strcmp(name, "-") == 0 ||
         std::strcmp(name, "+") == 0 || std::strcmp(name, "++") == 0;
}

// Room for a formatted command on the first try: most fit.
constexpr size_t kFirstRoom = 512;

// A write context for one command: put text, put quoted text, then send it
// with its newline as one write. Running out of memory marks the command
// failed, and a failed command is never sent: gnuplot sees whole commands
// or none.
class CommandText {
 public:
  CommandText() = default;
  ~CommandText() { std::free(data_); }
  CommandText(const CommandText&) = delete;
  CommandText& operator=(const CommandText&) = delete;

  void put(const char* text, size_t n) {
    if (!reserve(n)) return;
    std::memcpy(data_ + size_, text, n);
    size_ += n;
  }
  void put(const char* text) { put(text, std::strlen(text)); }
  void put(char c) { put(&c, 1); }

  // Caller text as a gnuplot string, quotes included, read back exactly
  // and leaving gnuplot's macro pass, which scans the whole line before
  // the parser, in the state it found it: nothing in the text or after it
  // on the line is taken for an @macro, a `command` or the end of a string.
  // Line breaks become blanks, since they would end the command.
  void putQuoted(const char* text) {
    const size_t length = std::strlen(text);
    // Room for the worst case first, then plain stores: each character
    // takes two bytes at most, the odd quote five, and two quotes enclose.
    if (length > (SIZE_MAX - 8) / 2 || !reserve(2 * length + 8)) return;
    char* const start = data_ + size_;
    char* out = start;
    // Single quotes, checked on the way in one pass: each quote as it is
    // doubled, and at the first " the whole text.
    bool checked = false;
    const char* c = text;
    *out++ = '\'';
    for (; *c != '\0'; ++c) {
      if (*c == '\'') {
        if (c == text || c[1] == '\'') break;
        *out++ = '\'';
      } else if (*c == '"' && !checked) {
        if (!closesItsDoubleQuotes(text)) break;
        checked = true;
      }
      *out++ = plain(*c);
    }
    if (*c == '\0') {
      *out++ = '\'';
    } else {
      out = putDoubleQuoted(start, text);
    }
    size_ = static_cast<size_t>(out - data_);
  }

  // A file name (one canNameFile takes) as gnuplot is to read it: quoted,
  // and with "./" before it where gnuplot would read another source.
  void putFileName(const char* name) {
    if (!namesAnotherSource(name)) {
      putQuoted(name);
      return;
    }
    const size_t length = std::strlen(name);
    auto* led = static_cast<char*>(std::malloc(length + 3));
    if (led == nullptr) {
      fail();
      return;
    }
    std::memcpy(led, "./", 2);
    std::memcpy(led + 2, name, length + 1);
    putQuoted(led);
    std::free(led);
  }

  // printf-style text. The first try has room for the larger of
  // kFirstRoom bytes and twice the format; longer text gets the room it
  // needs, never cut.
  // A conversion the C library cannot carry out fails the command.
  void putFormatted(const char* format, va_list args) {
    const size_t formatLength = std::strlen(format);
    size_t room = formatLength > SIZE_MAX / 2 ? SIZE_MAX : 2 * formatLength;
    if (room < kFirstRoom) room = kFirstRoom;
    va_list again;
    va_copy(again, args);
    if (reserve(room)) {
      const int length = std::vsnprintf(data_ + size_, capacity_ - size_, format, args);
      if (length < 0) {
        failed_ = true;
      } else if (static_cast<size_t>(length) < capacity_ - size_) {
        size_ += static_cast<size_t>(length);
      } else if (reserve(static_cast<size_t>(length) + 1)) {
        std::vsnprintf(data_ + size_, capacity_ - size_, format, again);
        size_ += static_cast<size_t>(length);
      }
    }
    va_end(again);
  }

  void putPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    putFormatted(format, args);
    va_end(args);
  }

  // Room for about `bytes` in one allocation, where the caller knows the
  // size roughly: the text still grows past it as it needs.
  void expect(size_t bytes) { reserve(bytes); }

  bool failed() const { return failed_; }

  // Sends the whole command and one newline down `stream` in one write,
  // after anything the host wrote to the stream itself; nothing when the
  // command failed.
  void send(FILE* stream) {
    // The newline takes the byte that every reserve keeps for it.
    if (data_ == nullptr) reserve(0);
    if (failed_) return;
    data_[size_++] = '\n';
    sendToStream(stream, data_, size_);
  }

 private:
  // Single quotes, where gnuplot expands nothing and '' stands for one
  // quote, serve unless gnuplot would misread the text there. Its parser
  // takes a doubled quote right after the opening quote or after another
  // doubled quote for the end of the string (putQuoted looks at each quote
  // as it doubles it), and its macro pass flips its double-quote state at
  // each " (a \ after an open " keeps the next one from flipping it),
  // single quotes or not: the text must leave that state as it found it.
  static bool closesItsDoubleQuotes(const char* text) {
    bool inDouble = false;
    bool escaped = false;
    for (const char* c = text; *c != '\0'; ++c) {
      if (*c == '\\') {
        if (inDouble) escaped = !escaped;
        continue;
      }
      if (*c == '"' && !escaped) inDouble = !inDouble;
      escaped = false;
    }
    return !inDouble;
  }

  // One double-quoted string: a backslash before each ", \ and backquote
  // (which gnuplot would run as a command), so the macro pass stays inside
  // the string to its end. It flips its single-quote state at each ' there
  // too: single quotes stay as they are but for an odd one out, written as
  // the octal escape \0047, which no following digit extends (gnuplot
  // reads four digits after \0). An escape costs gnuplot time in
  // proportion to the rest of the line: one is the most a text gets.
  static char* putDoubleQuoted(char* out, const char* text) {
    size_t quotes = 0;
    const char* lastQuote = nullptr;
    for (const char* c = text; *c != '\0'; ++c) {
      if (*c == '\'') {
        ++quotes;
        lastQuote = c;
      }
    }
    const char* oddQuote = quotes % 2 != 0 ? lastQuote : nullptr;
    *out++ = '"';
    for (const char* c = text; *c != '\0'; ++c) {
      if (c == oddQuote) {
        std::memcpy(out, "\\0047", 5);
        out += 5;
        continue;
      }
      if (*c == '"' || *c == '\\' || *c == '`') *out++ = '\\';
      *out++ = plain(*c);
    }
    *out++ = '"';
    return out;
  }
  static char plain(char c) { return c == '\n' || c == '\r' ? ' ' : c; }

  // Room for `more` bytes beyond the text, and one for the newline.
  bool reserve(size_t more) {
    if (failed_) return false;
    if (more > SIZE_MAX - 1 - size_) return fail();
    const size_t needed = size_ + more + 1;
    if (needed <= capacity_) return true;
    size_t grown = capacity_ < 256 ? 256 : capacity_;
    while (grown < needed) grown = grown > SIZE_MAX / 2 ? needed : grown * 2;
    void* grownData = std::realloc(data_, grown);
    if (grownData == nullptr) return fail();
    data_ = static_cast<char*>(grownData);
    capacity_ = grown;
    return true;
  }
  bool fail() {
    failed_ = true;
    return false;
  }

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
};

}  // namespace

#endif  // GPLOT2_COMMAND_TEXT_H
