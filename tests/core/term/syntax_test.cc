/*
 * Tests a scanner that marks keywords, strings, comments, numbers and type names in source text,
 * and the lookup that picks a language from a label or a path. Token ranges are half-open and
 * count UTF-16 units, although the text comes in as UTF-8. Whatever is none of these kinds is left
 * as a gap between tokens. The last test checks long texts against the tokens of their short
 * pieces, shifted to each place.
 */
#include "core/term/syntax.h"

#include <gtest/gtest.h>

#include "base/text/utf16.h"

namespace mox::Syntax {
namespace {

using Tokens = std::vector<Token>;

Token tok(std::size_t begin, std::size_t end, Kind kind) { return {{begin, end}, kind}; }

constexpr Kind K = Kind::keyword, S = Kind::string, C = Kind::comment, N = Kind::number,
               T = Kind::type;

TEST(Syntax, Languages) {
  struct Case {
    std::string_view label;
    Lang lang;
  };
  // Labels match in any letter case but are not trimmed, so " js" is plain. Languages without a
  // keyword set, such as "c", fall back to plain as well.
  const std::vector<Case> labels = {
      {"swift", Lang::swift}, {"RS", Lang::rust},     {"TS", Lang::js},     {"mjs", Lang::js},
      {"Bash", Lang::shell},  {"console", Lang::shell}, {"jsonl", Lang::json}, {"toml", Lang::toml},
      {"YML", Lang::yaml},    {"go", Lang::go},       {"Python", Lang::python}, {"c", Lang::plain},
      {"cpp", Lang::plain},   {"md", Lang::plain},    {"", Lang::plain},    {" js", Lang::plain},
  };
  for (const Case& c : labels) EXPECT_EQ(lang(c.label), c.lang) << c.label;

  // The ending of the last path component decides. A slash at the end is ignored, so
  // "conf.d/run.sh/" is shell, and a leading dot starts no ending, so ".zsh" is plain.
  const std::vector<Case> paths = {
      {"src/main.rs", Lang::rust}, {"/a/b.c/Makefile", Lang::plain}, {"x.tar.GZ", Lang::plain},
      {"deploy.YAML", Lang::yaml}, {"app/", Lang::plain},           {".zsh", Lang::plain},
      {"dir/", Lang::plain},       {"conf.d/run.sh/", Lang::shell},  {"", Lang::plain},
  };
  for (const Case& c : paths) EXPECT_EQ(langOfPath(c.label), c.lang) << c.label;

  // Raw names must survive the trip to a language and back. Unlike labels they match exactly:
  // "Swift" and the alias "ts" are refused below.
  for (std::string_view raw : {"swift", "rust", "js", "python", "shell", "json", "toml", "yaml",
                               "go", "plain"}) {
    const std::optional<Lang> l = langFromRaw(raw);
    ASSERT_TRUE(l.has_value()) << raw;
    EXPECT_EQ(rawValue(*l), raw);
  }
  EXPECT_EQ(langFromRaw("Swift"), std::nullopt);
  EXPECT_EQ(langFromRaw("ts"), std::nullopt);
}

TEST(Syntax, KeywordSetSizes) {
  // Pins the size of each set, so a word added or lost by accident shows up here; one word swapped
  // for another would not.
  const std::map<Lang, std::size_t> sizes = {
      {Lang::swift, 46}, {Lang::rust, 37}, {Lang::js, 33},  {Lang::python, 26}, {Lang::shell, 18},
      {Lang::go, 23},    {Lang::json, 3},  {Lang::toml, 2}, {Lang::yaml, 3},
  };
  for (const auto& [l, n] : sizes) EXPECT_EQ(keywords().at(l).size(), n) << rawValue(l);
  EXPECT_EQ(keywords().count(Lang::plain), 0u);
}

TEST(Syntax, Tokens) {
  struct Case {
    const char* name;
    std::string code;
    Lang lang;
    Tokens tokens;
  };
  // In the first case the string opens at 8 and its escaped quote does not close it, so it ends at
  // 14. In the JSON case the minus sign at 17 stays outside the number, which covers 18 to 23. An
  // emoji takes two units, so the quoted one covers 0 to 4. A single capital such as "X" is no
  // type, and "Self" is a keyword before it is a type.
  const std::vector<Case> cases = {
      {"escaped quote and a comment", R"(let x = "a\"b" // note)", Lang::swift,
       {tok(0, 3, K), tok(8, 14, S), tok(15, 22, C)}},
      {"python hash anywhere", "a#b", Lang::python, {tok(1, 3, C)}},
      {"shell hash inside a word", "echo a#b", Lang::shell, {tok(0, 4, K)}},
      {"shell hash after a space", "echo a #b", Lang::shell, {tok(0, 4, K), tok(7, 9, C)}},
      {"shell hash at the start", "#!/bin/sh", Lang::shell, {tok(0, 9, C)}},
      {"a comment ends the scan", "x // a\nlet y = 1", Lang::swift, {tok(2, 16, C)}},
      {"unterminated string", "let s = 'abc\ndef", Lang::rust, {tok(0, 3, K), tok(8, 16, S)}},
      {"backslash at the end of a string", "\"ab\\", Lang::js, {tok(0, 4, S)}},
      {"all three quotes in every language", "`a` 'b'", Lang::json, {tok(0, 3, S), tok(4, 7, S)}},
      {"types in swift", "ViewModel X Self", Lang::swift, {tok(0, 9, T), tok(12, 16, K)}},
      {"no types in python", "Foo True None", Lang::python, {tok(4, 8, K), tok(9, 13, K)}},
      {"numbers", "0x1F 1_000 3.14 1.2.3 10px", Lang::go,
       {tok(0, 4, N), tok(5, 10, N), tok(11, 15, N), tok(16, 21, N), tok(22, 26, N)}},
      {"a digit after a word is part of the word", "x1 for2 _9", Lang::go, {}},
      {"json", R"({"k": true, "n": -1.5e3, "z": null})", Lang::json,
       {tok(1, 4, S), tok(6, 10, K), tok(12, 15, S), tok(18, 23, N), tok(25, 28, S),
        tok(30, 34, K)}},
      {"non-ASCII letters end words", "caf\u00e9 if", Lang::shell, {tok(5, 7, K)}},
      {"a letter beyond U+FFFF counts two units", "\"\U0001F600\" if", Lang::shell,
       {tok(0, 4, S), tok(5, 7, K)}},
      {"an escaped letter beyond U+FFFF", "'\\\U0001F600' fi", Lang::shell,
       {tok(0, 5, S), tok(6, 8, K)}},
      {"ill-formed bytes are one unit each", "\xff\xfe" "fi \xe2\x82" "do", Lang::shell,
       {tok(2, 4, K), tok(7, 9, K)}},
      {"plain has no tokens", "let x = 1", Lang::plain, {}},
      {"empty text", "", Lang::swift, {}},
      {"toml comment and yaml keys", "a = true # on", Lang::toml, {tok(4, 8, K), tok(9, 13, C)}},
      {"a single slash is no comment", "a / b", Lang::go, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokens(c.code, c.lang), c.tokens);
  }
}

TEST(Syntax, LongTextsScanAsTheirPieces) {
  // Runs are measured in blocks of sixteen bytes; a piece repeated many times must give its own
  // tokens at every repetition, whatever block boundary its words, numbers and gaps straddle.
  struct Case {
    std::string piece;
    Lang lang;
  };
  // A new piece must close its strings and hold no comment, since a comment would swallow every
  // later repetition. It must also end in a character that ends a word, because some gaps are
  // empty and the next piece then follows directly.
  const std::vector<Case> cases = {
      {"let averyveryverylongidentifier_x = fileprivate(0x1F.2_3) ;   ViewModel\t\"s\"\n", Lang::swift},
      {"  for    item\tin   range(10) { return ValueTypeWithAVeryLongName }; ", Lang::go},
      {"caf\u00e9 \U0001F600 if fi \xff done 12px // not a comment? ", Lang::shell},
      {"a/b/c . .. ... ,,, Self  self mutating_ ", Lang::rust},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    const Tokens one = tokens(c.piece, c.lang);
    // With no tokens in the piece, the comparison below would prove nothing.
    ASSERT_FALSE(one.empty());
    std::string text;
    Tokens expected;
    std::size_t offset = 0;
    // Offsets advance in UTF-16 units while the text grows in bytes; the two differ for the piece
    // with "é" and the emoji.
    const std::size_t units = ovix::text::utf16_length(c.piece);
    // Gaps run from 0 to 16 spaces, so 37 repetitions go through all of them twice and then start
    // again with 0, 1 and 2.
    for (int k = 0; k < 37; ++k) {
      for (const Token& t : one) expected.push_back(tok(t.range.begin + offset, t.range.end + offset, t.kind));
      text += c.piece;
      offset += units;
      // A gap of k spaces moves the next piece to another place in the blocks.
      text += std::string(static_cast<std::size_t>(k % 17), ' ');
      offset += static_cast<std::size_t>(k % 17);
    }
    EXPECT_EQ(tokens(text, c.lang), expected);
  }
}

}  // namespace
}  // namespace mox::Syntax
