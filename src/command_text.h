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

// A write context for one command: put text, put quoted text, then flush it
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

  // Caller text as a gnuplot string, quotes included. The text goes between
  // single quotes, where gnuplot expands nothing, with each single quote
  // doubled; line breaks become blanks, since they would end the command.
  // gnuplot misreads a doubled quote right after the opening quote or right
  // after another doubled quote, so a text with a leading quote or two
  // quotes in a row goes into one double-quoted string instead. There a
  // backslash goes before each double quote, backslash and backquote (which
  // gnuplot would run as a command); single quotes stay as they are, but
  // gnuplot's macro pass counts them through the whole line, so an odd one
  // out is written "\047" to keep @words in later strings unexpanded. (An
  // octal escape costs gnuplot time in proportion to the rest of the line:
  // one is the most a text gets.)
  void putQuoted(const char* text) {
    const size_t length = std::strlen(text);
    // Room for the worst case first, then plain stores: each character
    // takes two bytes at most, the odd quote four, and two quotes enclose.
    if (length > (SIZE_MAX - 8) / 2 || !reserve(2 * length + 8)) return;
    char* out = data_ + size_;
    if (text[0] == '\'' || std::strstr(text, "''") != nullptr) {
      out = putDoubleQuoted(out, text);
    } else {
      *out++ = '\'';
      for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\'') *out++ = '\'';
        *out++ = plain(*c);
      }
      *out++ = '\'';
    }
    size_ = static_cast<size_t>(out - data_);
  }

  // printf-style text. The first try has room for the larger of 512 bytes
  // and twice the format; longer text gets the room it needs, never cut.
  // A conversion the C library cannot carry out fails the command.
  void putFormatted(const char* format, va_list args) {
    const size_t formatLength = std::strlen(format);
    size_t room = formatLength > SIZE_MAX / 2 ? SIZE_MAX : 2 * formatLength;
    if (room < 512) room = 512;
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

  // Room for about `bytes` in one allocation, where the caller knows the
  // size roughly: the text still grows past it as it needs.
  void expect(size_t bytes) { reserve(bytes); }

  bool failed() const { return failed_; }

  // The command and one newline down `stream` in one write, after anything
  // the host wrote to the stream itself; nothing when the command failed.
  void flush(FILE* stream) {
    // The newline takes the byte that every reserve keeps for it.
    if (data_ == nullptr) reserve(0);
    if (failed_) return;
    data_[size_++] = '\n';
    sendToPipe(stream, data_, size_);
  }

 private:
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
        std::memcpy(out, "\\047", 4);
        out += 4;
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
