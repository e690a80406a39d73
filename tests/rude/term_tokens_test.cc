#include "rude/term_tokens.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rude/token_text.h"

namespace ovix {
namespace {

using Tokens = std::vector<std::string>;

constexpr TermTokenizerOptions kAll{.sequences = true,
                                    .ground_controls = control_bits({0x07, 0x05})};
constexpr TermTokenizerOptions kStringsOnly{.sequences = false,
                                            .ground_controls = control_bits({0x07})};

Tokens read_in_pieces(std::string_view bytes, const std::vector<std::size_t>& cuts,
                      TermTokenizerOptions options = kAll) {
  TermTokenizer tokenizer(options);
  Tokens out;
  std::size_t from = 0;
  const auto take = [&](std::size_t to) {
    // Each read in a buffer of its own that is gone once read, as a terminal's reads are.
    const std::string read(bytes.substr(from, to - from));
    tokenizer.feed(read);
    while (const TermToken* token = tokenizer.next()) out.push_back(token_text(*token));
    from = to;
  };
  for (const std::size_t cut : cuts) take(cut);
  take(bytes.size());
  return out;
}

// The tokens of `bytes` read whole, after checking that reads cut anywhere give the same: at
// every place, at every pair of places for short inputs, and a byte at a time.
Tokens tokens(std::string_view bytes, TermTokenizerOptions options = kAll) {
  const Tokens whole = read_in_pieces(bytes, {}, options);
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    EXPECT_EQ(read_in_pieces(bytes, {i}, options), whole) << "cut at " << i;
    if (bytes.size() > 40) continue;
    for (std::size_t j = i; j <= bytes.size(); ++j) {
      EXPECT_EQ(read_in_pieces(bytes, {i, j}, options), whole) << "cut at " << i << " and " << j;
    }
  }
  std::vector<std::size_t> every;
  for (std::size_t i = 1; i < bytes.size(); ++i) every.push_back(i);
  EXPECT_EQ(read_in_pieces(bytes, every, options), whole) << "a byte per read";
  return whole;
}

TEST(TermTokens, EachKindAndEverySplit) {
  const std::string long_data(5000, 'x');
  struct Case {
    std::string bytes;
    Tokens tokens;
  } cases[] = {
      {"plain text\r\n\xc3\xa9", {}},
      // CSI: marker, parameters (empty ones too), intermediates, final byte.
      {"a\x1b[31mb", {"csi 31 m @1-6"}},
      {"\x1b[?1;1049h", {"csi ? 1;1049 h @0-10"}},
      {"\x1b[;5H\x1b[m", {"csi ;5 H @0-5", "csi m @5-8"}},
      {"\x1b[2 q\x1b[?2026$p", {"csi 2 ' ' q @0-5", "csi ? 2026 '$' p @5-14"}},
      {"\x1b[38:2:1:2:3m", {"csi 38;2;1;2;3 sub m @0-13"}},
      {"\x1b[4294968345h", {"csi 65535 h @0-13"}},
      // A marker after the first byte, or a parameter after an intermediate: ignored.
      {"\x1b[1?h\x1b[$1p", {"csi 1 ignored h @0-5", "csi '$' ignored p @5-10"}},
      // Escape sequences, ST outside a string among them.
      {"\x1b(B\x1b" "7\x1b\\\x1b#8",
       {"esc '(' B @0-3", "esc 7 @3-5", "esc \\ @5-7", "esc '#' 8 @7-10"}},
      // Strings and their terminators; C0 controls and bytes from 0x80 are data in them.
      {"\x1b]0;caf\xc3\xa9\x07", {"osc '0;caf\\xC3\\xA9' @0-10"}},
      {"\x1b]8;;http://x\x1b\\t\x1b]8;;\x1b\\", {"osc '8;;http://x' @0-15", "osc '8;;' @16-23"}},
      {"\x1b]2;a\rb\tc\x07", {"osc '2;a\\rb\\tc' @0-10"}},
      {"\x1bP$qm\x1b\\\x1bP1;2|d\x07", {"dcs '$' q 'm' @0-7", "dcs 1;2 | 'd' @7-15"}},
      {"\x1bXs\x1b\\\x1b^p\x07\x1b_Ga=q;AAAA\x1b\\",
       {"sos 's' @0-5", "pm 'p' @5-9", "apc 'Ga=q;AAAA' @9-22"}},
      // A DCS's header passes over controls; a CSI's carries them out and goes on.
      {"\x1bP\r$qm\x1b\\", {"dcs '$' q 'm' @0-8"}},
      {"\x1b[1\r2m", {"control 0D nested @3-4", "csi 12 m @0-6"}},
      {"\x1b\r[6n", {"control 0D nested @1-2", "csi 6 n @0-5"}},
      {"\x1b\x07", {"control 07 nested @1-2"}},
      // DEL and bytes from 0x80 inside a sequence are passed over.
      {"\x1b[1\x7f\xc3\xa9" "0m", {"csi 10 m @0-8"}},
      // ESC cuts short what is open and begins the next sequence; CAN and SUB cancel it.
      {"\x1b[6\x1b[5n", {"csi 6 cut @0-3", "csi 5 n @3-7"}},
      {"\x1b\x1b[m", {"esc cut @0-1", "csi m @1-4"}},
      {"\x1b(\x1b" "7", {"esc '(' cut @0-2", "esc 7 @2-4"}},
      {"\x1b]0;t\x1b[m", {"osc '0;t' cut @0-5", "csi m @5-8"}},
      {"\x1b]0;t\x1b]1;u\x07", {"osc '0;t' cut @0-5", "osc '1;u' @5-11"}},
      {"\x1bP$q\x1b[m", {"dcs '$' q '' cut @0-4", "csi m @4-7"}},
      {"\x1b[6\x18n\x1b]0;t\x1a", {"csi 6 cancelled @0-3", "osc '0;t' cancelled @5-10"}},
      {"\x1b\x18", {"esc cancelled @0-1"}},
      // Controls in ground only when asked for (BEL and ENQ here).
      {"a\x07\x05\r\n", {"control 07 @1-2", "control 05 @2-3"}},
      // Strings keep their first kStringKept bytes and count them all.
      {"\x1b]" + long_data + "\x07",
       {"osc '" + std::string(kStringKept, 'x') + "' of 5000 @0-5003"}},
      // What the bytes end inside is still open: nothing yet.
      {"\x1b[12", {}},
      {"\x1b]0;t\x1b", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(tokens(c.bytes), c.tokens);
  }
}

// Without sequences, the strings and the controls asked for come out as with them (though a
// control inside a CSI is then one of ground): a CSI's or an escape sequence's bytes read as
// ground give the same.
TEST(TermTokens, StringsOnlyReadTheSameStrings) {
  const std::string bytes =
      "\x1b[1;31mred\x1b[m\x07\x1b[1\x07m\x1b]0;t\x07\x1b(B\x1b\x07\x1b\r]9;n\x1b\\"
      "\x1bP$qm\x1b\\\x1b[6\x1b]2;u\x07\x1b(\x1b_Ga=q\x1b\\\x1b]0;\x18x\x1b[?\x1bX\x1a";
  const auto without_nested = [](Tokens list) {
    for (std::string& t : list) {
      if (const auto at = t.find(" nested"); at != std::string::npos) t.erase(at, 7);
    }
    return list;
  };
  Tokens want;
  TermTokenizer full({.sequences = true, .ground_controls = control_bits({0x07})});
  full.feed(bytes);
  while (const TermToken* t = full.next()) {
    if (t->is_string() || (t->kind == TokenKind::control && t->final == '\x07')) {
      want.push_back(token_text(*t));
    }
  }
  Tokens got = tokens(bytes, kStringsOnly);
  // A control that ESC is followed by comes out in both, carried out inside the escape.
  std::erase(got, "control 0D nested @31-32");
  EXPECT_EQ(without_nested(got), without_nested(want));
  EXPECT_EQ(got.size(), 10u) << testing::PrintToString(got);
}

// More ground controls than are looked for byte by byte: each one asked for comes out, the
// others are text, in pieces as whole.
TEST(TermTokens, ManyGroundControls) {
  const TermTokenizerOptions options{
      .sequences = true, .ground_controls = control_bits({0x00, 0x05, 0x07, 0x0E, 0x0F, 0x1F})};
  const std::string bytes = std::string("a\r\n\x0e\x0f") + '\0' + "b\x05\x1f\x01\x1b[1\x07m\x07";
  EXPECT_EQ(tokens(bytes, options),
            (Tokens{"control 0E @3-4", "control 0F @4-5", "control 00 @5-6", "control 05 @7-8",
                    "control 1F @8-9", "control 07 nested @13-14", "csi 1 m @10-15",
                    "control 07 @15-16"}));
}

// CSIs not asked for are read through without a report, short or long, whole or in pieces;
// the controls carried out inside them, and those cut short, still come.
TEST(TermTokens, CsisNotAskedForAreReadThrough) {
  const TermTokenizerOptions options{.sequences = true,
                                     .ground_controls = control_bits({0x07}),
                                     .csi_finals = csi_final_bits("h"),
                                     .csi_marked_finals = csi_final_bits("u")};
  const std::string padding(20, 'x');
  const std::string bytes = "\x1b[1;31m" + padding +
                            "\x1b[4h\x1b[?25h\x1b[>1u\x1b[1u\x1b[1;2;3;4;5;6;7;8;9;10;11;12m"
                            "\x1b[3\x07m\x1b[5\x1b[?1\x18" +
                            padding + "\x1b[1 q\x1b[?1u" + padding;
  EXPECT_EQ(tokens(bytes, options),
            (Tokens{"csi 4 h @27-31", "csi > 1 u @37-42", "control 07 nested @78-79",
                    "csi 5 cut @80-83", "csi ? 1 cancelled @83-87", "csi ? 1 u @113-118"}));
}

// A copy taken between reads reads on as the original would: a sequence still open, its data
// so far, and the offsets of the stream.
TEST(TermTokens, ACopyReadsOnFromWhereTheOriginalStands) {
  for (const std::string first : {"ab\x1b]0;ti", "ab\x1b[?10", "ab\x1b", "ab"}) {
    SCOPED_TRACE(testing::PrintToString(first));
    const std::string rest = std::string("tle\x07\x1b[?1049h");
    TermTokenizer original(kAll);
    original.feed(first);
    while (original.next() != nullptr) {
    }
    TermTokenizer copy = original.clone();
    EXPECT_EQ(copy.state(), original.state());
    EXPECT_EQ(copy.fed(), first.size());
    Tokens from_copy;
    copy.feed(rest);
    while (const TermToken* t = copy.next()) from_copy.push_back(token_text(*t));
    const Tokens whole = read_in_pieces(first + rest, {});
    EXPECT_EQ(from_copy, whole);
  }
}

}  // namespace
}  // namespace ovix
