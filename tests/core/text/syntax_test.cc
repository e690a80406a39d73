#include "core/text/syntax.h"

#include <gtest/gtest.h>

#include <random>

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
  const std::vector<Case> labels = {
      {"swift", Lang::swift}, {"RS", Lang::rust},     {"TS", Lang::js},     {"mjs", Lang::js},
      {"Bash", Lang::shell},  {"console", Lang::shell}, {"jsonl", Lang::json}, {"toml", Lang::toml},
      {"YML", Lang::yaml},    {"go", Lang::go},       {"Python", Lang::python}, {"c", Lang::plain},
      {"cpp", Lang::plain},   {"md", Lang::plain},    {"", Lang::plain},    {" js", Lang::plain},
  };
  for (const Case& c : labels) EXPECT_EQ(lang(c.label), c.lang) << c.label;

  const std::vector<Case> paths = {
      {"src/main.rs", Lang::rust}, {"/a/b.c/Makefile", Lang::plain}, {"x.tar.GZ", Lang::plain},
      {"deploy.YAML", Lang::yaml}, {"app/", Lang::plain},           {".zsh", Lang::plain},
      {"dir/", Lang::plain},       {"conf.d/run.sh/", Lang::shell},  {"", Lang::plain},
  };
  for (const Case& c : paths) EXPECT_EQ(langOfPath(c.label), c.lang) << c.label;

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
  const std::vector<Case> cases = {
      {"let averyveryverylongidentifier_x = fileprivate(0x1F.2_3) ;   ViewModel\t\"s\"\n", Lang::swift},
      {"  for    item\tin   range(10) { return ValueTypeWithAVeryLongName }; ", Lang::go},
      {"caf\u00e9 \U0001F600 if fi \xff done 12px // not a comment? ", Lang::shell},
      {"a/b/c . .. ... ,,, Self  self mutating_ ", Lang::rust},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    const Tokens one = tokens(c.piece, c.lang);
    ASSERT_FALSE(one.empty());
    std::string text;
    Tokens expected;
    std::size_t offset = 0;
    const std::size_t units = ovix::text::utf16_length(c.piece);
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

// The rules read literally over UTF-16 units, with the keyword sets looked up as strings: slow and
// plain, the yardstick for the tokenizer's byte-level shortcuts.
Tokens reference(std::string_view code, Lang lang) {
  if (lang == Lang::plain || code.empty()) return {};
  const icu::UnicodeString text = ovix::text::to_utf16(code);
  const int n = text.length();
  const bool slashes = lang == Lang::swift || lang == Lang::rust || lang == Lang::js || lang == Lang::go;
  const bool hash = lang == Lang::python || lang == Lang::shell || lang == Lang::toml || lang == Lang::yaml;
  const std::set<std::string> none;
  const std::set<std::string>& words = keywords().count(lang) != 0 ? keywords().at(lang) : none;
  const auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  const auto word_char = [&](char16_t c) { return letter(c) || digit(c) || c == u'_'; };
  Tokens out;
  int i = 0;
  while (i < n) {
    const char16_t c = text[i];
    const bool comment =
        (slashes && c == u'/' && i + 1 < n && text[i + 1] == u'/') ||
        (hash && c == u'#' && (lang != Lang::shell || i == 0 || text[i - 1] == u' '));
    if (comment) {
      out.push_back(tok(i, n, C));
      break;
    }
    if (c == u'"' || c == u'\'' || c == u'`') {
      int k = i + 1;
      while (k < n && text[k] != c) k += text[k] == u'\\' ? 2 : 1;
      const int end = k < n ? k + 1 : n;
      out.push_back(tok(i, end, S));
      i = end;
      continue;
    }
    const bool after_word = i > 0 && word_char(text[i - 1]);
    if (digit(c) && !after_word) {
      int k = i;
      while (k < n && (word_char(text[k]) || text[k] == u'.')) ++k;
      out.push_back(tok(i, k, N));
      i = k;
      continue;
    }
    if (letter(c) || c == u'_' || (digit(c) && after_word)) {
      std::string word;
      int k = i;
      for (; k < n && word_char(text[k]); ++k) word += static_cast<char>(text[k]);
      if (words.count(word) != 0) {
        out.push_back(tok(i, k, K));
      } else if (slashes && word.size() >= 2 && c >= u'A' && c <= u'Z') {
        out.push_back(tok(i, k, T));
      }
      i = k;
      continue;
    }
    ++i;
  }
  return out;
}

TEST(Syntax, AgreesWithTheRulesReadLiterally) {
  // Random texts of the pieces the rules turn on (quotes, escapes, comment starts, dots in
  // numbers, characters of one to four bytes, ill-formed bytes), long enough to cross the block
  // boundaries of the scan many times. Half of them hold no comment start, so that the scan runs
  // to their end. The portable form of the scan is held to the rules too, whatever this processor
  // runs.
  const std::vector<std::string> pieces = {
      "let", "x", "Foo", "ViewModel", "if", "fi", "true", "null", "None", "self", "_a1", "X",
      "0x1F", "3.14", "1.2.", "9", "1_000", " ", "  ", "\t", "\n", ".", "..", "(", ")", "{", "=",
      ",", "-", "\"", "'", "`", "\\", "\\\"", "\\\\", "\u00e9", "\u65e5\u672c", "\U0001F600",
      "\xff", "\xe2\x82", "\xf0\x9f", "\xed\xa0\x80", std::string(1, '\0'),
      std::string(70, 'w'), "\"" + std::string(90, 's') + "\"", std::string(40, ' '),
      "'" + std::string(30, '\\') + "\u00e9'", "/", "//", "#", " #", "a#b"};
  const std::size_t without_comments = pieces.size() - 5;
  std::mt19937 random(36);
  Tokens reused;
  for (int round = 0; round < 400; ++round) {
    const std::size_t pool = round % 2 == 0 ? without_comments : pieces.size();
    std::string text;
    const std::size_t count = random() % 120;
    for (std::size_t k = 0; k < count; ++k) text += pieces[random() % pool];
    for (int l = 0; l <= static_cast<int>(Lang::plain); ++l) {
      const Lang lang = static_cast<Lang>(l);
      const Tokens expected = reference(text, lang);
      ASSERT_EQ(tokens(text, lang), expected) << rawValue(lang) << " of " << testing::PrintToString(text);
      // A buffer reused from text to text, holding more or fewer stale tokens than are made.
      tokensPortable(text, lang, reused);
      ASSERT_EQ(reused, expected) << rawValue(lang) << " of " << testing::PrintToString(text);
    }
  }
}

}  // namespace
}  // namespace mox::Syntax
