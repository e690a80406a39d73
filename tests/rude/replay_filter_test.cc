#include "rude/replay_filter.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ovix {
namespace {

using namespace std::string_literals;

// Everything the replay must not carry, in the forms programs print them.
const std::vector<std::string> kQueries = {
    // device status, the cursor's position, and every other status report
    "\x1b[5n", "\x1b[6n", "\x1b[?6n", "\x1b[06n", "\x1b[6;1n", "\x1b[?15n", "\x1b[?26n",
    "\x1b[?996n", "\x1b[n", "\x1b[=5n",
    // device attributes: primary, secondary, tertiary, and the old ESC Z
    "\x1b[c", "\x1b[0c", "\x1b[>c", "\x1b[>0c", "\x1b[=c", "\x1b[=0c", "\x1b[1c", "\x1bZ",
    // terminal parameters; the terminal's name and version; the keyboard flags
    "\x1b[x", "\x1b[1x", "\x1b[>q", "\x1b[>0q", "\x1b[>1q", "\x1b[?u",
    // modes, presentation state, tab stops, a checksum
    "\x1b[4$p", "\x1b[?2026$p", "\x1b[?1$p", "\x1b[2$w", "\x1b[1$u", "\x1b[1;1;1;1;1;1*y",
    // key modifier options, graphics attributes
    "\x1b[?4m", "\x1b[?2;1;0S", "\x1b[?1;1S",
    // window reports
    "\x1b[11t", "\x1b[13t", "\x1b[13;2t", "\x1b[14t", "\x1b[14;2t", "\x1b[15t", "\x1b[16t",
    "\x1b[18t", "\x1b[19t", "\x1b[20t", "\x1b[21t",
    // ENQ
    "\x05",
    // colours and the font, with both terminators; one that sets a colour and asks for another
    "\x1b]4;1;?\x07", "\x1b]4;1;?\x1b\\", "\x1b]4;0;rgb:00/00/00;1;?\x07", "\x1b]5;0;?\x07",
    "\x1b]10;?\x07", "\x1b]10;?\x1b\\", "\x1b]11;?\x07", "\x1b]11;?\x1b\\", "\x1b]10;?;?\x07",
    "\x1b]12;?\x07", "\x1b]17;?\x07", "\x1b]19;?\x1b\\", "\x1b]50;?\x07", "\x1b]50;?1\x1b\\",
    "\x1b]1337;ReportCellSize\x07", "\x1b]1337;ReportVariable=eA==\x07",
    // the clipboard, read or written; notifications
    "\x1b]52;c;?\x07", "\x1b]52;;?\x1b\\", "\x1b]52;ps;?\x07", "\x1b]52;c;aGVsbG8=\x07",
    "\x1b]52;c;\x1b\\", "\x1b]52\x07", "\x1b]9;build done\x07", "\x1b]9;4;1;50\x07",
    "\x1b]99;i=1:d=0;Done\x1b\\", "\x1b]777;notify;Build;ok\x07",
    // settings and capabilities
    "\x1bP$qm\x1b\\", "\x1bP$q\"p\x07", "\x1bP+q544e\x1b\\", "\x1bP+q544e;636f6c6f7273\x07",
    // the graphics query
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\", "\x1b_Ga=q\x1b\\",
    // a sequence cut short by the query's ESC goes with it, so the two halves never meet
    "\x1b[6\x1b[5n", "\x1b]11;\x1b]11;?\x07", "\x1b\x1b[6n",
    // DEL and bytes from 0x80 inside a CSI are passed over by the terminal
    "\x1b[6\x7fn", "\x1b[\xc3\xa9" "6n",
};

// Sequences a filter could mistake for one of those, and plain text that looks like a tail of
// one: all of them pass byte for byte.
const std::vector<std::string> kLookalikes = {
    "\x1b[6m", "\x1b[5m", "\x1b[6A", "\x1b[?6h", "\x1b[>1n", "\x1b[>4;1m", "\x1b[>4m",
    "\x1b[4m", "\x1b[22t", "\x1b[23t", "\x1b[22;0t", "\x1b[8;24;80t", "\x1b[12t", "\x1b[1t",
    "\x1b[?12t", "\x1b[6 q", "\x1b[q", "\x1b[1 q", "\x1b[?1$y", "\x1b[1*x",
    "\x1b[1$x", "\x1b[>1u", "\x1b[<1u", "\x1b[=1;1u", "\x1b[u", "\x1b[1u", "\x1b[1$t",
    "\x1b[1S", "\x1b[>1S", "\x1b[1p", "\x1b[!p", "\x1b[1y", "\x1b[1?n", "\x1b[1?c",
    "\x1b(B", "\x1b#8", "\x1b" "7", "\x1b\\", "\x1b" "c",
    "\x1b]11;rgb:0000/0000/0000\x07", "\x1b]10;#ffffff\x1b\\", "\x1b]4;1;rgb:ff/00/00\x07",
    "\x1b]0;?\x07", "\x1b]2;11;?\x07", "\x1b]104;1\x07", "\x1b]110\x07", "\x1b]50;fixed\x07",
    "\x1b]1337;SetMark\x07", "\x1b]1337;File=inline=1:AAAA\x07", "\x1b]7;file://host/?\x1b\\",
    "\x1b]8;;http://example.com/?q\x1b\\", "\x1b]11\x07", "\x1b]7475;{\"v\":1}\x07",
    "\x1bP1$r0m\x1b\\", "\x1bP$pdata\x1b\\", "\x1bP+p544e=31\x1b\\", "\x1bP1$q\x07",
    "\x1bPq#0;2;0;0;0#0~~\x1b\\",
    "\x1b_apc ?\x1b\\", "\x1b_Ga=T,f=24;AAAA\x1b\\", "\x1b_Gi=1;a=q\x1b\\", "\x1bXa=q\x1b\\",
};
// Text that looks like the tail of one, and a sequence cut short or cancelled before it asks.
const std::vector<std::string> kLookalikeText = {"6n", "[6n", "]11;?\x07"};
const std::vector<std::string> kLookalikeRuns = {"\x1b[6\x1b[mn", "\x1b[6\x18n"};

// Offset of the query's ESC in what the tests wrap around it.
const std::string kBefore = "ab\r\n";
const std::string kAfter = "\x1b[0mcd";

TEST(FilterReplay, LeavesOutEachWholeAndKeepsWhatSurroundsIt) {
  for (const std::string& q : kQueries) {
    EXPECT_EQ(filter_replay(kBefore + q + kAfter), kBefore + kAfter)
        << testing::PrintToString(q);
    EXPECT_EQ(filter_replay(q + q), "") << testing::PrintToString(q);
  }
}

TEST(FilterReplay, PassesLookalikesByteForByte) {
  std::vector<std::string> all = kLookalikes;
  all.insert(all.end(), kLookalikeText.begin(), kLookalikeText.end());
  all.insert(all.end(), kLookalikeRuns.begin(), kLookalikeRuns.end());
  for (const std::string& text : all) {
    const std::string kept = kBefore + text + kAfter;
    EXPECT_EQ(filter_replay(kept), kept) << testing::PrintToString(text);
  }
}

// Where the replay begins inside a sequence (its context holds the start), the rest of it goes
// too, whatever it is; elsewhere the replay is the bytes from there, filtered.
TEST(FilterReplay, ASequenceCutByTheReplaysStartGoesWhole) {
  // `text` between kBefore and kAfter, the replay beginning at `from`: what stays of kAfter (its
  // "\x1b[0m" goes when the replay begins inside it).
  const auto after = [](const std::string& kept, std::size_t from) {
    const std::size_t at = kept.size() - kAfter.size();
    return from <= at ? kAfter : from < at + 4 ? kAfter.substr(4) : kept.substr(from);
  };
  const auto expect_cut = [&](const std::string& sequence, bool goes) {
    const std::string kept = kBefore + sequence + kAfter;
    const std::size_t end = kBefore.size() + sequence.size();
    for (std::size_t from = 0; from <= kept.size(); ++from) {
      const std::string expect =
          from <= kBefore.size() ? kBefore.substr(from) + (goes ? "" : sequence) + kAfter
                                 : after(kept, std::max(from, end));
      EXPECT_EQ(filter_replay(kept, from), expect)
          << testing::PrintToString(sequence) << " from " << from;
    }
  };
  for (const std::string& q : kQueries) expect_cut(q, true);
  for (const std::string& sequence : kLookalikes) expect_cut(sequence, false);
  for (const std::string& text : kLookalikeText) {
    const std::string kept = kBefore + text + kAfter;
    for (std::size_t from = 0; from <= kept.size(); ++from) {
      const std::size_t at = kept.size() - kAfter.size();
      const std::string expect = from < at ? kept.substr(from) : after(kept, from);
      EXPECT_EQ(filter_replay(kept, from), expect) << text << " from " << from;
    }
  }
  // A string with an ENQ in its data, which the viewer's terminal would carry out were the
  // string's rest sent alone; and one still open when the output ends.
  const std::string dcs = "ab\x1bPq\x05#0\x1b\\cd";
  EXPECT_EQ(filter_replay(dcs, 5), "cd");
  EXPECT_EQ(filter_replay("ab\x1b]0;title", 6), "");
  EXPECT_EQ(filter_replay("ab\x1b]0;title", 2), "\x1b]0;title");
}

TEST(FilterReplay, KeepsWhatTheTerminalWouldHaveDoneInsideASequenceThatGoes) {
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
      // An ENQ goes wherever it is carried out; the sequence around it stays unless it goes.
      {"a\x1b[1\x05mb", "a\x1b[1mb"},
      {"a\x1b\x05(Bb", "a\x1b(Bb"},
      {"a\x1b[6\x05nb", "ab"},
      {"a\x1b[6\x05", "a\x1b[6"},
      {"a\x1b]0;\x05t\x07" "b", "a\x1b]0;\x05t\x07" "b"},
      // A cancelled sequence asks nothing; its CAN stays.
      {"a\x1b[6\x18nb", "a\x1b[6\x18nb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filter_replay(c.kept), c.expect) << testing::PrintToString(c.kept);
    EXPECT_EQ(filter_replay(c.expect), c.expect) << testing::PrintToString(c.kept);
  }
}

// Output without ESC or ENQ holds nothing to leave out: it passes unchanged, whatever its bytes
// and wherever the replay begins.
TEST(FilterReplay, OutputWithoutEscOrEnqPassesUnchanged) {
  std::mt19937 random(20240611);
  for (const std::size_t size : {0u, 1u, 63u, 64u, 65u, 4096u, 70000u}) {
    std::string kept(size, '\0');
    for (char& c : kept) {
      do {
        c = static_cast<char>(random() & 0xFF);
      } while (c == '\x1b' || c == '\x05');
    }
    for (const std::size_t from : {std::size_t{0}, size / 3, size}) {
      EXPECT_EQ(filter_replay(kept, from), kept.substr(from)) << size << " from " << from;
    }
  }
}

}  // namespace
}  // namespace ovix
