// How gnuplot 5.4 and 6.0 read one command line, modelled on their own
// passes rather than on the library's quoting: the macro pass, which scans
// the whole line for @name before anything else, and the tokenizer's
// reading of a quoted string (with its backquote pass and escapes). The
// stand-in tests check every line the library sends against it; the
// real-gnuplot tests check the same texts end to end.
#ifndef GPLOT2_TEST_GNUPLOT_MODEL_H
#define GPLOT2_TEST_GNUPLOT_MODEL_H

#include <cctype>
#include <cstdio>
#include <string>

namespace testing_support {

// The macro pass over `line`: where it would expand an @name (npos when
// nowhere), and whether it ends outside every string, as a line that more
// text may follow must leave it. A quote toggles its own state whatever the
// other one is; a backslash inside a double-quoted string keeps the next "
// from toggling; # outside both starts a comment.
struct MacroPass {
  size_t expandsAt = std::string::npos;
  bool endsOutside = true;
};
inline MacroPass macroPass(const std::string& line) {
  bool inSingle = false, inDouble = false, afterBackslash = false, inComment = false;
  MacroPass result;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const unsigned char next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
    switch (c) {
      case '@':
        if (!inSingle && !inDouble && !inComment && (std::isalpha(next) || next >= 0x80) &&
            result.expandsAt == std::string::npos)
          result.expandsAt = i;
        afterBackslash = false;
        break;
      case '"':
        if (!afterBackslash) inDouble = !inDouble;
        afterBackslash = false;
        break;
      case '\'':
        inSingle = !inSingle;
        afterBackslash = false;
        break;
      case '\\':
        if (inDouble) afterBackslash = !afterBackslash;
        break;
      case '#':
        if (!inSingle && !inDouble) inComment = true;
        afterBackslash = false;
        break;
      default:
        afterBackslash = false;
    }
  }
  result.endsOutside = !inSingle && !inDouble;
  return result;
}

// The tokenizer's reading of the string that starts at line[at], with its
// escapes applied: the position after it, or npos where the string is not
// closed or a backquote in it would be run. In single quotes, two quotes
// after a character stand for one (so a doubled quote right after the
// opening quote ends the string); in double quotes a backslash takes the
// next character with it, and \0 takes up to four octal digits in all,
// another octal digit up to three.
inline size_t readString(const std::string& line, size_t at, std::string& out) {
  out.clear();
  if (at >= line.size() || (line[at] != '\'' && line[at] != '"')) return std::string::npos;
  const char quote = line[at];
  std::string raw;
  size_t i = at + 1;
  for (;; ++i) {
    if (i >= line.size()) return std::string::npos;
    if (line[i] == quote) break;
    if (quote == '"' && line[i] == '\\' && i + 1 < line.size()) {
      raw += line[i];
      raw += line[++i];
    } else if (quote == '"' && line[i] == '`') {
      return std::string::npos;
    } else if (quote == '\'' && i + 2 < line.size() && line[i + 1] == '\'' && line[i + 2] == '\'') {
      raw += line[i];
      raw += '\'';
      i += 2;
    } else {
      raw += line[i];
    }
  }
  if (quote == '\'') {
    out = raw;
    return i + 1;
  }
  for (size_t k = 0; k < raw.size(); ++k) {
    if (raw[k] != '\\' || k + 1 >= raw.size()) {
      out += raw[k];
      continue;
    }
    const char e = raw[++k];
    if (e == 'n') {
      out += '\n';
    } else if (e == 'r') {
      out += '\r';
    } else if (e == 't') {
      out += '\t';
    } else if (e >= '0' && e <= '7') {
      const size_t most = e == '0' ? 4 : 3;
      int code = 0;
      size_t n = 0;
      while (n < most && k + n < raw.size() && raw[k + n] >= '0' && raw[k + n] <= '7')
        code = code * 8 + (raw[k + n++] - '0');
      out += static_cast<char>(code);
      k += n - 1;
    } else if (e == 'U' && k + 1 < raw.size() && raw[k + 1] == '+') {
      out += '\\';
      out += e;
    } else {
      out += e;  // \\, \" and any other character stand for themselves
    }
  }
  return i + 1;
}

}  // namespace testing_support

#endif
