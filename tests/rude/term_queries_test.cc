#include "rude/term_queries.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ovix {
namespace {

using namespace std::string_literals;

// Every query the replay must not carry, in the forms programs print them.
const std::vector<std::string> kQueries = {
    // device status and the cursor's position
    "\x1b[5n", "\x1b[6n", "\x1b[?6n", "\x1b[06n", "\x1b[6;1n",
    // device attributes: primary, secondary, tertiary, and the old ESC Z
    "\x1b[c", "\x1b[0c", "\x1b[>c", "\x1b[>0c", "\x1b[=c", "\x1b[=0c", "\x1bZ",
    // modes, ANSI and private
    "\x1b[4$p", "\x1b[?2026$p", "\x1b[?1$p",
    // the terminal's name and version
    "\x1b[>q", "\x1b[>0q",
    // window reports
    "\x1b[11t", "\x1b[13t", "\x1b[13;2t", "\x1b[14t", "\x1b[14;2t", "\x1b[15t", "\x1b[16t",
    "\x1b[18t", "\x1b[19t", "\x1b[20t", "\x1b[21t",
    // colours, with both terminators; one that sets a colour and asks for another
    "\x1b]4;1;?\x07", "\x1b]4;1;?\x1b\\", "\x1b]4;0;rgb:00/00/00;1;?\x07", "\x1b]10;?\x07",
    "\x1b]10;?\x1b\\", "\x1b]11;?\x07", "\x1b]11;?\x1b\\", "\x1b]10;?;?\x07", "\x1b]12;?\x07",
    "\x1b]17;?\x07", "\x1b]19;?\x1b\\",
    // the clipboard
    "\x1b]52;c;?\x07", "\x1b]52;;?\x1b\\", "\x1b]52;ps;?\x07",
    // settings and capabilities
    "\x1bP$qm\x1b\\", "\x1bP$q\"p\x07", "\x1bP+q544e\x1b\\", "\x1bP+q544e;636f6c6f7273\x07",
    // a sequence cut short by the query's ESC goes with it, so the two halves never meet
    "\x1b[6\x1b[5n", "\x1b]11;\x1b]11;?\x07", "\x1b\x1b[6n",
    // DEL and bytes from 0x80 inside a CSI are passed over by the terminal
    "\x1b[6\x7fn", "\x1b[\xc3\xa9" "6n",
};

// Sequences a query filter could mistake for one, and plain text that looks like a query's
// tail: all of them pass byte for byte.
const std::vector<std::string> kLookalikes = {
    "\x1b[6m", "\x1b[5m", "\x1b[6A", "\x1b[?6h", "\x1b[?5n", "\x1b[6?n", "\x1b[6$n", "\x1b[1c",
    "\x1b[>1c", "\x1b[>4;1m", "\x1b[22t", "\x1b[23t", "\x1b[22;0t", "\x1b[8;24;80t", "\x1b[12t",
    "\x1b[1t", "\x1b[6 q", "\x1b[q", "\x1b[>1q", "\x1b[?1$y", "\x1b(B", "\x1b#8", "\x1b" "7",
    "\x1b\\",
    "\x1b]11;rgb:0000/0000/0000\x07", "\x1b]10;#ffffff\x1b\\", "\x1b]4;1;rgb:ff/00/00\x07",
    "\x1b]52;c;aGVsbG8=\x07", "\x1b]52;c;\x1b\\", "\x1b]52;c;?x\x07", "\x1b]52;?\x07",
    "\x1b]0;?\x07", "\x1b]2;11;?\x07", "\x1b]104;1\x07", "\x1b]110\x07", "\x1b]9;?\x07",
    "\x1b]7;file://host/?\x1b\\", "\x1b]11\x07",
    "\x1bP1$r0m\x1b\\", "\x1bP$pdata\x1b\\", "\x1bP+p544e=31\x1b\\", "\x1bP1$q\x07",
    "\x1b_apc ?\x1b\\", "6n", "[6n", "]11;?\x07", "\x1b[6\x1b[mn", "\x1b[6\x18n",
};

// Offset of the query's ESC in what the tests wrap around it.
const std::string kBefore = "ab\r\n";
const std::string kAfter = "\x1b[0mcd";

TEST(StripTerminalQueries, RemovesEachQueryWholeAndKeepsWhatSurroundsIt) {
  for (const std::string& q : kQueries) {
    EXPECT_EQ(strip_terminal_queries(kBefore + q + kAfter), kBefore + kAfter)
        << testing::PrintToString(q);
    EXPECT_EQ(strip_terminal_queries(q + q), "") << testing::PrintToString(q);
  }
}

TEST(StripTerminalQueries, PassesLookalikesByteForByte) {
  for (const std::string& text : kLookalikes) {
    const std::string kept = kBefore + text + kAfter;
    EXPECT_EQ(strip_terminal_queries(kept), kept) << testing::PrintToString(text);
  }
}

// Where the replay begins inside a query (its context holds the query's start), the rest of
// the query goes too; inside anything else the replay is exactly the bytes from there.
TEST(StripTerminalQueries, AQueryCutByTheReplaysStartIsDroppedWhole) {
  for (const std::string& q : kQueries) {
    const std::string kept = kBefore + q + kAfter;
    for (std::size_t from = 0; from <= kept.size(); ++from) {
      const std::size_t q_end = kBefore.size() + q.size();
      std::string expect = from <= kBefore.size() ? kBefore.substr(from) + kAfter
                           : from < q_end         ? kAfter
                                                  : kept.substr(from);
      EXPECT_EQ(strip_terminal_queries(kept, from), expect)
          << testing::PrintToString(q) << " from " << from;
    }
  }
  for (const std::string& text : kLookalikes) {
    const std::string kept = kBefore + text + kAfter;
    for (std::size_t from = 0; from <= kept.size(); ++from) {
      EXPECT_EQ(strip_terminal_queries(kept, from), kept.substr(from))
          << testing::PrintToString(text) << " from " << from;
    }
  }
}

TEST(StripTerminalQueries, KeepsWhatTheTerminalWouldHaveDoneInsideAQuery) {
  struct Case {
    std::string kept;
    std::string expect;
  };
  const Case cases[] = {
      // A control inside an escape or a CSI is carried out; the query around it goes.
      {"a\x1b[6\rnb", "a\rb"},
      {"a\x1b\r[6nb", "a\rb"},
      {"a\x1b[6\x1b\r[5nb", "a\rb"},
      // Inside a string controls are passed over: the query is read without them and they go
      // with it.
      {"a\x1b]11;\r?\x07" "b", "ab"},
      // An OSC query cut short by another sequence: the query goes, the sequence stays.
      {"a\x1b]11;?\x1b[mb", "a\x1b[mb"},
      // A cut short sequence whose query went leaves no half sequence to meet what follows.
      {"a\x1b[6\x1b]11;?\x07nb", "anb"},
      {"a\x1b]11;\x1b[6n?\x07" "b", "a?\x07" "b"},
      // A query wrapped for an outer multiplexer (its ESCs doubled) goes; the closing ST stays.
      {"a\x1bPtmux;\x1b\x1b[6n\x1b\\b", "a\x1b\\b"},
      {"a\x1bPtmux;\x1b\x1b]11;?\x1b\x1b\\\x1b\\b", "a\x1b\x1b\\\x1b\\b"},
      // Sequences the bytes end inside are kept: their end is still to come.
      {"a\x1b[6", "a\x1b[6"},
      {"a\x1b]11;?", "a\x1b]11;?"},
      {"a\x1b]11;?\x1b", "a\x1b]11;?\x1b"},
      {"a\x1bP$qm", "a\x1bP$qm"},
      {"a\x1b", "a\x1b"},
      // A query ends at its final byte: what follows is text.
      {"\x1b[6nn\x1b[6n6n", "n6n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_terminal_queries(c.kept), c.expect) << testing::PrintToString(c.kept);
    EXPECT_EQ(strip_terminal_queries(c.expect), c.expect) << testing::PrintToString(c.kept);
  }
}

// Output without ESC holds no sequence: it passes unchanged, whatever its bytes and wherever the
// replay begins.
TEST(StripTerminalQueries, OutputWithoutEscPassesUnchanged) {
  std::mt19937 random(20240611);
  for (const std::size_t size : {0u, 1u, 63u, 64u, 65u, 4096u, 70000u}) {
    std::string kept(size, '\0');
    for (char& c : kept) {
      do {
        c = static_cast<char>(random() & 0xFF);
      } while (c == '\x1b');
    }
    for (const std::size_t from : {std::size_t{0}, size / 3, size}) {
      EXPECT_EQ(strip_terminal_queries(kept, from), kept.substr(from)) << size << " from " << from;
    }
  }
}

}  // namespace
}  // namespace ovix
