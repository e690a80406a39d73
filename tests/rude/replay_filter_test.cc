#include "rude/replay_filter.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ovix {
namespace {

using namespace std::string_literals;

// What the tests wrap around the bytes they look at.
const std::string kBefore = "ab\r\n";
const std::string kAfter = "\x1b[0mcd";

// The replay of `kept` whole, checked to give itself back when replayed again.
std::string replayed(std::string_view kept, std::size_t from = 0) {
  const std::string out = filter_replay(kept, from);
  EXPECT_EQ(filter_replay(out), out) << "replayed again: " << testing::PrintToString(out);
  return out;
}

// Each kind the replay keeps, byte for byte, beside a lookalike of it that goes.
struct KeptBeside {
  std::string kept;
  std::string goes;
};
const std::vector<KeptBeside> kKeptBesideLookalike = {
    // Text and the controls that draw or move; the shifts; any other control goes.
    {"caf\xc3\xa9 \x08\t\n\x0b\x0c\r", "\x07"},
    {"\x0e" "x\x0f", "\x05"},
    {"x", "\x00\x01\x11\x13\x18\x1a\x1c"s},
    // Escape sequences that save and restore, index, set tab stops, the keypad, line sizes, and
    // designate or shift character sets.
    {"\x1b" "7\x1b" "8\x1b" "D\x1b" "E\x1b" "M\x1bH", "\x1bZ"},
    {"\x1b=\x1b>\x1b#8\x1b#6", "\x1b#9"},
    {"\x1b(0\x1b)B\x1b-A\x1b(%5\x1bn\x1bo\x1bN", "\x1b%G\x1b F\x1b\\"},
    // CSIs that move the cursor, erase the screen (not the scrollback), insert, delete, scroll.
    {"\x1b[12;40H\x1b[A\x1b[3B\x1b[C\x1b[D\x1b[E\x1b[F\x1b[G\x1b[5d\x1b[5`\x1b[2a\x1b[2e\x1b[f",
     "\x1b[6n"},
    {"\x1b[2J\x1b[J\x1b[1J\x1b[0J\x1b[?2J", "\x1b[3J"},
    {"\x1b[K\x1b[2K\x1b[5X\x1b[?2K", "\x1b[2;3J"},
    {"\x1b[2@\x1b[2L\x1b[2M\x1b[2P\x1b[3S\x1b[3T\x1b[2 @\x1b[2 A", "\x1b[1;2;3;4;5T"},
    {"\x1b[3I\x1b[2Z\x1b[g\x1b[3g\x1b[?5W\x1b[5b", "\x1b[c"},
    // Attributes, margins, the cursor saved and restored, modes, the cursor style.
    {"\x1b[1;31m\x1b[38:2::255:0:0m\x1b[m", "\x1b[?4m"},
    {"\x1b[5;20r\x1b[r\x1b[s\x1b[u\x1b[2;40s", "\x1b[1u"},
    {"\x1b[?1049h\x1b[?1000;1006h\x1b[?2004l\x1b[4h\x1b[20l", "\x1b[?1049$p"},
    {"\x1b[?1001s\x1b[?1001r", "\x1b[?1001$p\x1b[?1$y"},
    {"\x1b[5 q\x1b[0 q", "\x1b[5 t"},
    // Key modifiers and keyboard flags (a pop only of what was pushed).
    {"\x1b[>4;2m\x1b[>4n\x1b[>1u\x1b[<1u\x1b[=1;1u", "\x1b[?u"},
    // A soft reset, protection, rectangles, columns, the attribute stack.
    {"\x1b[!p\x1b[1\"q", "\x1b[61;1\"p"},
    {"\x1b[1;1;5;5$z\x1b[88;1;1;5;5$x\x1b[1;1;5;5;1;1;1$v\x1b[1;1;5;5;1$r\x1b[1*x",
     "\x1b[1$w\x1b[80$|"},
    {"\x1b[2'}\x1b[2'~\x1b[#{\x1b[#}", "\x1b[0;1;1;5;5'w\x1b[1'z"},
    // Titles, colours set and reset, the folder, links, prompt marks; the other strings go.
    {"\x1b]0;title\x07\x1b]2;t?\x1b\\\x1b]1;icon\x07", "\x1b]52;c;aGVsbG8=\x07"},
    {"\x1b]4;1;rgb:ff/00/00\x07\x1b]10;#ffffff\x1b\\\x1b]11;rgb:0/0/0;red\x07", "\x1b]4;1;?\x07"},
    {"\x1b]104\x07\x1b]104;1\x07\x1b]110\x07\x1b]111\x1b\\\x1b]112\x07", "\x1b]5;0;red\x07"},
    {"\x1b]7;file://host/?\x1b\\\x1b]8;id=1;http://x/?q\x1b\\l\x1b]8;;\x1b\\", "\x1b]9;done\x07"},
    {"\x1b]133;A\x07\x1b]133;D;0\x07", "\x1b]777;notify;a;b\x07"},
    {"\x1b]1337;File=name=eA==;inline=1:AAAA\x07", "\x1b]1337;File=name=eA==;size=3:AAAA\x07"},
    // Images that draw in place: sixel, and graphics commands already quiet.
    {"\x1bPq#0;2;0;0;0#0~~\x1b\\", "\x1bP+q544e\x1b\\"},
    {"\x1b_Ga=T,f=24,q=2;AAAA\x1b\\", "\x1b_Ga=q,i=1;AAAA\x1b\\"},
};

// What makes the terminal answer, or act outside the screen, in the forms programs print them.
const std::vector<std::string> kGoes = {
    // status and position reports, device attributes, parameters, the name and version
    "\x1b[5n", "\x1b[6n", "\x1b[?6n", "\x1b[06n", "\x1b[?15n", "\x1b[?996n", "\x1b[=5n",
    "\x1b[c", "\x1b[0c", "\x1b[>c", "\x1b[=c", "\x1bZ", "\x1b[x", "\x1b[>q", "\x1b[?u",
    // mode, presentation, tab stop and checksum reports; key modifiers; graphics attributes
    "\x1b[4$p", "\x1b[?2026$p", "\x1b[2$w", "\x1b[1$u", "\x1b[1;1;1;1;1;1*y", "\x1b[?4m",
    "\x1b[?2;1;0S",
    // every window operation and report, the title stack included
    "\x1b[11t", "\x1b[14;2t", "\x1b[18t", "\x1b[21t", "\x1b[22;0t", "\x1b[23;0t",
    "\x1b[8;24;80t", "\x1b[2t", "\x1b[1t", "\x1b[3;0;0t", "\x1b[>1t",
    // controls: ENQ, the bell (outside strings), NUL
    "\x05", "\x07", "\x00"s,
    // colour, font and pointer queries, of any protocol and with either terminator
    "\x1b]4;1;?\x07", "\x1b]4;0;rgb:00/00/00;1;?\x1b\\", "\x1b]10;?\x07", "\x1b]11;?\x1b\\",
    "\x1b]10;?;?\x07", "\x1b]12;?\x07", "\x1b]19;?\x1b\\", "\x1b]5;0;?\x07", "\x1b]50;?\x07",
    "\x1b]22;?__current__\x1b\\", "\x1b]21;foreground=?\x1b\\", "\x1b]21;background=red\x1b\\",
    // clipboards, notifications, downloads, focus and attention
    "\x1b]52;c;?\x07", "\x1b]52;c;aGVsbG8=\x07", "\x1b]52\x07", "\x1b]5522;type=write\x1b\\",
    "\x1b]9;build done\x07", "\x1b]99;i=1:d=0;Done\x1b\\", "\x1b]777;notify;Build;ok\x07",
    "\x1b]1337;Copy=:aGVsbG8=\x07", "\x1b]1337;File=name=eA==:AAAA\x07",
    "\x1b]1337;StealFocus\x07", "\x1b]1337;RequestAttention=yes\x07",
    "\x1b]1337;ReportCellSize\x07", "\x1b]1337;ClearScrollback\x07",
    "\x1b]7475;{\"v\":1}\x07",
    // the scrollback erased
    "\x1b[3J",
    // settings and capability queries, other strings
    "\x1bP$qm\x1b\\", "\x1bP+q544e;636f6c6f7273\x07", "\x1bPtmux;x\x1b\\", "\x1b_apc\x1b\\",
    "\x1b_Ga=q\x1b\\", "\x1bXsos\x1b\\", "\x1b^pm\x1b\\",
    // conformance level and 8-bit controls
    "\x1b[62;1\"p", "\x1b G",
    // cut short by the next sequence or cancelled: nothing was drawn
    "\x1b[6\x1b[5n", "\x1b]11;\x1b]11;?\x07", "\x1b\x1b[6n", "\x1b[31\x18", "\x1b]0;t\x1a",
    // DEL and bytes from 0x80 inside a CSI are passed over by the terminal
    "\x1b[6\x7fn", "\x1b[\xc3\xa9" "6n",
    // a CSI the terminal ignores
    "\x1b[1?m",
};

TEST(FilterReplay, KeepsEachKindThatDrawsAndLeavesOutItsLookalike) {
  for (const KeptBeside& p : kKeptBesideLookalike) {
    SCOPED_TRACE(testing::PrintToString(p.kept) + " beside " + testing::PrintToString(p.goes));
    EXPECT_EQ(replayed(kBefore + p.kept + kAfter), kBefore + p.kept + kAfter);
    EXPECT_EQ(replayed(kBefore + p.goes + kAfter), kBefore + kAfter);
    EXPECT_EQ(replayed(p.kept + p.goes + p.kept), p.kept + p.kept);
  }
}

TEST(FilterReplay, LeavesOutWhatAnswersOrActsOutsideTheScreen) {
  for (const std::string& q : kGoes) {
    SCOPED_TRACE(testing::PrintToString(q));
    EXPECT_EQ(replayed(kBefore + q + kAfter), kBefore + kAfter);
    EXPECT_EQ(replayed(q + q), "");
  }
}

// What the replay changes rather than keeps or leaves out.
TEST(FilterReplay, RewritesWhatWouldAnswerOrUndoTooMuch) {
  const std::string resets = "\x1b[0m\x1b[H\x1b[2J";
  struct Case {
    std::string kept;
    std::string replay;
  } cases[] = {
      // In-band resize is answered the moment it is set: it goes from the modes set with it.
      {"\x1b[?2048h", ""},
      {"\x1b[?1000;2048;1006h", "\x1b[?1000;1006h"},
      {"\x1b[?2048l", "\x1b[?2048l"},
      // A pop never pops more than the replay pushed.
      {"\x1b[<u", ""},
      {"\x1b[>1u\x1b[<3u\x1b[<u", "\x1b[>1u\x1b[<1u"},
      {"\x1b[>1u\x1b[>1u\x1b[<u\x1b[<5u", "\x1b[>1u\x1b[>1u\x1b[<u\x1b[<1u"},
      // Graphics commands are made quiet.
      {"\x1b_Ga=T,i=1,f=24;AAAA\x1b\\", "\x1b_Ga=T,i=1,f=24,q=2;AAAA\x1b\\"},
      {"\x1b_Gi=1;a=q\x07", "\x1b_Gi=1,q=2;a=q\x1b\\"},
      {"\x1b_Gq=1\x1b\\", "\x1b_Gq=1,q=2\x1b\\"},
      {"\x1b_G;AAAA\x1b\\", "\x1b_Gq=2;AAAA\x1b\\"},
      {"\x1b\xcc_Gi=1;AA\x1b\\", "\x1b_Gi=1,q=2;AA\x1b\\"},  // a byte passed over after ESC
      // A full reset undoes what the replay set, and clears the screen; once is enough.
      {"x\x1b" "c", "x" + resets},
      {"\x1b[?1049h\x1b[?1000h\x1b=x\x1b" "c\x1b" "cy\x1b" "c",
       "\x1b[?1049h\x1b[?1000h\x1b=x\x1b[?1049l\x1b[?1000l\x1b>" + resets + "y" + resets},
      // An inline file in parts stays; the parts of a download go with its start.
      {"\x1b]1337;MultipartFile=inline=1\x07\x1b]1337;FilePart=AA\x07\x1b]1337;FileEnd\x07",
       "\x1b]1337;MultipartFile=inline=1\x07\x1b]1337;FilePart=AA\x07\x1b]1337;FileEnd\x07"},
      {"\x1b]1337;MultipartFile=size=2\x07\x1b]1337;FilePart=AA\x07\x1b]1337;FileEnd\x07", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replayed(c.kept), c.replay) << testing::PrintToString(c.kept);
  }
}

// A string is judged over its whole length, and a query after 5,000 bytes of colour sets asks.
TEST(FilterReplay, JudgesAStringOverItsWholeLength) {
  std::string sets;
  for (int i = 0; sets.size() < 5000; i = (i + 1) % 256) sets += ";" + std::to_string(i) + ";red";
  const std::string set_all = "\x1b]4" + sets + "\x07";
  const std::string then_ask = "\x1b]4" + sets + ";1;?\x07";
  EXPECT_EQ(replayed(kBefore + set_all + kAfter), kBefore + set_all + kAfter);
  EXPECT_EQ(replayed(kBefore + then_ask + kAfter), kBefore + kAfter);
  const std::string far_file = "\x1b]1337;File=" + std::string(5000, 'n') + ";inline=1:AA\x07";
  EXPECT_EQ(replayed(far_file), far_file);
}

TEST(FilterReplay, ControlsInsideSequences) {
  struct Case {
    std::string kept;
    std::string replay;
  } cases[] = {
      // A control inside an escape or a CSI is carried out: kept ones stay where the sequence
      // goes, the others go where it stays.
      {"a\x1b[6\rnb", "a\rb"},
      {"a\x1b\r[6nb", "a\rb"},
      {"a\x1b[6\x1b\r[5nb", "a\rb"},
      {"a\x1b[1\x07mb", "a\x1b[1mb"},
      {"a\x1b[1\rmb", "a\x1b[1\rmb"},
      {"a\x1b\x05(Bb", "a\x1b(Bb"},
      {"a\x1b[6\x05nb", "ab"},
      // Inside a string, controls are data: passed over when it is judged, and gone with it.
      {"a\x1b]11;\r?\x07" "b", "ab"},
      {"a\x1b]0;\x05t\x07" "b", "a\x1b]0;\x05t\x07" "b"},
      // An OSC query cut short by another sequence: both judged alone, never joined.
      {"a\x1b]11;?\x1b[mb", "a\x1b[mb"},
      {"a\x1b[6\x1b]11;?\x07nb", "anb"},
      {"a\x1b]11;\x1b[6n?\x07" "b", "a?b"},
      // A query wrapped for an outer multiplexer goes with its wrapping.
      {"a\x1bPtmux;\x1b\x1b[6n\x1b\\b", "ab"},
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
    EXPECT_EQ(replayed(c.kept), c.replay) << testing::PrintToString(c.kept);
  }
}

// Where the window begins inside a sequence, all of it goes, whatever it is, however long: its
// rest would show as text (or a control that was data in a string would be carried out). What it
// set is in the state in front. The replay begins on a character boundary.
TEST(FilterReplay, ASequenceCutByTheWindowsStartGoesWhole) {
  std::vector<std::string> cut_here = kGoes;
  for (const std::string kept :
       {"\x1b[12;40H", "\x1b[1;31m", "\x1b]0;title\x07", "\x1b]8;id=1;http://x/?q\x1b\\",
        "\x1bPq#0;2;0;0;0#0~~\x1b\\", "\x1b_Ga=T,f=24,q=2;AAAA\x1b\\", "\x1b[2J", "\x1b#8",
        "\x1b]1337;File=name=eA==;inline=1:AAAA\x07", "\x1b]4;1;rgb:ff/00/00\x07"}) {
    cut_here.push_back(kept);
  }
  for (const std::string& sequence : cut_here) {
    const std::string kept = kBefore + sequence + kAfter;
    for (std::size_t from = kBefore.size() + 1; from < kBefore.size() + sequence.size(); ++from) {
      EXPECT_EQ(filter_replay(kept, from), kAfter)
          << testing::PrintToString(sequence) << " from " << from;
    }
  }
  // A clipboard copy and an image of 20,000 bytes, cut 4,200 bytes in: none of their bytes.
  for (const std::string& long_one :
       {"\x1b]52;c;" + std::string(20000, 'Q') + "\x07",
        "\x1bPq#0;2;0;0;0" + std::string(20000, '~') + "\x1b\\"}) {
    const std::string kept = "ab" + long_one + "cd";
    EXPECT_EQ(filter_replay(kept, 2 + 4200), "cd");
  }
  // A mode set cut by the start is in the state in front.
  EXPECT_EQ(filter_replay("ab\x1b[?1049hcd", 4), "\x1b[?1049hcd");
  // A character cut by the start: its last bytes go; a whole one stays.
  const std::string e_acute = "\xc3\xa9", snowman = "\xe2\x98\x83";
  EXPECT_EQ(filter_replay("a" + e_acute + "b", 2), "b");
  EXPECT_EQ(filter_replay("a" + snowman + "b", 2), "b");
  EXPECT_EQ(filter_replay("a" + snowman + "b", 3), "b");
  EXPECT_EQ(filter_replay("a" + snowman + "b", 1), snowman + "b");
}

// The state in front of the window, wherever the window begins: the modes a terminal has after
// the replay are those it had after the whole output, but the one that answers when set, and the
// colours, which strings set and the state does not keep.
TEST(FilterReplay, TheStateInFrontIsTheOutputsWhereverTheWindowBegins) {
  const std::string modes =
      "\x1b[?1049h\x1b[?1000h\x1b[?1006h\x1b[?2004h\x1b[?1h\x1b=\x1b[?25l\x1b[>1u\x1b[>4;2m"
      "\x1b[3 q\x1b[2;20r\x1b)0\x0e\x1b[4h\x1b[?2048h\x1b]11;#000\x07";
  const std::string drawn = "\x1b[H\x1b[2Jtop\x1b[5;1Hfive\x1b[1;31mred\x1b[m";
  const std::string output = "before" + modes + drawn;
  TermModeTracker whole;
  track_term_modes(whole, output);
  const auto kept_in_state = [](TermModes m) {
    std::erase(m.dec, std::uint16_t{2048});
    m.palette = false;
    m.dynamic_colours = 0;
    return m;
  };
  for (std::size_t from = 0; from <= output.size(); ++from) {
    TermModeTracker shown;
    track_term_modes(shown, filter_replay(output, from));
    EXPECT_EQ(kept_in_state(shown.modes), kept_in_state(whole.modes)) << "from " << from;
    EXPECT_FALSE(shown.modes.dec_on(2048)) << "from " << from;
  }
  // Begun after the modes were set: they come first, and then the window, byte for byte.
  EXPECT_EQ(filter_replay(output, output.size() - drawn.size()),
            "\x1b[?1049h\x1b[?1h\x1b[?1000h\x1b[?1006h\x1b[?2004h\x1b[?25l\x1b[4h\x1b" "7"
            "\x1b[2;20r\x1b" "8\x1b="
            "\x1b[>4;2m\x1b[>1u\x1b[3 q\x1b)0\x0e" + drawn);
}

// Output of text and the controls that draw holds nothing to leave out and sets nothing: it
// passes unchanged, whatever its bytes, wherever the window begins (but on a character
// boundary).
TEST(FilterReplay, OutputOfTextAndKeptControlsPassesUnchanged) {
  std::mt19937 random(20240611);
  const std::string alphabet = "abc \t\r\n\x08\x0b\x0c\xc3\xa9\x7f\xff";
  for (const std::size_t size : {0u, 1u, 63u, 64u, 65u, 4096u, 70000u}) {
    std::string kept(size, '\0');
    for (char& c : kept) c = alphabet[random() % alphabet.size()];
    for (const std::size_t from : {std::size_t{0}, size / 3, size}) {
      std::size_t begins = from;
      while (begins < size && (kept[begins] & 0xC0) == 0x80) ++begins;
      EXPECT_EQ(filter_replay(kept, from), kept.substr(begins)) << size << " from " << from;
    }
  }
}

}  // namespace
}  // namespace ovix
