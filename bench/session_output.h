// What a terminal session prints, for the benchmarks of the kept output a viewer is replayed:
// a day's mix of shell and editor output with the queries editors send at start-up, and a worst
// case made of nothing but escapes, half of them queries.
// Header only: each benchmark program is one source file.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

namespace ovix::bench {

// Shell prompts and command output, a full-screen editor's colours and cursor moves, and, every
// 64 KiB, an editor starting: its version, cursor, colour, blink and shape queries.
inline std::string session_output(std::size_t size) {
  static const std::string kPieces[] = {
      "\x1b[1;32muser@host\x1b[0m:\x1b[1;34m~/src\x1b[0m$ ", "make\r\n",
      "[ 42%] Building CXX object src/rude/CMakeFiles/ovix_rude.dir/osc.cc.o\r\n",
      "\x1b[38;5;196merror\x1b[0m: expected ';' before '}' token\r\n", "\x1b[12;40H", "\x1b[K",
      "    return strip_terminal_queries(kept, from);", "\x1b[2m", "  42 ", "\x1b[22m",
      "\x1b[?25l", "\x1b[?25h", "drwxr-xr-x  5 user  staff   160 Jan  3 12:00 src\r\n",
  };
  const std::string editor_starts =
      "\x1b[?1049h\x1b[>c\x1b[6n\x1b]10;?\x07\x1b]11;?\x07\x1b[?12$p\x1bP$q q\x1b\\\x1b[?1h\x1b=";
  std::string out;
  std::size_t i = 0;
  while (out.size() < size) {
    if (out.size() / 65536 != (out.size() + 200) / 65536) out += editor_starts;
    out += kPieces[i++ % std::size(kPieces)];
  }
  out.resize(size);
  return out;
}

// Nothing but escape sequences, back to back: every other one a query (one of them cut short
// by the next), the rest colours, titles and cursor moves.
inline std::string dense_escapes(std::size_t size) {
  static const std::string kPieces[] = {
      "\x1b[6n", "\x1b[1;31m", "\x1b]11;?\x07", "\x1b[m", "\x1b[>c", "\x1b]0;vim\x07",
      "\x1b[6\x1b[5n", "\x1b[H", "\x1bP$qm\x1b\\", "\x1b[?25l", "\x1b[14t", "\x1b[22t",
  };
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) out += kPieces[i % std::size(kPieces)];
  out.resize(size);
  return out;
}

// Lines of plain text, as a build or a listing prints them.
inline std::string plain_lines(std::size_t size) {
  std::string out;
  while (out.size() < size) out += "drwxr-xr-x  5 user  staff   160 Jan  3 12:00 src\r\n";
  out.resize(size);
  return out;
}

}  // namespace ovix::bench
