#include "core/text/paste_document.h"

#include <string>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "core/text/paste_lines.h"

namespace mox {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(PasteDocument, IsDocumentByCharactersOrLines) {
  EXPECT_FALSE(PasteDocument::isDocument(std::string(999, 'x')));
  EXPECT_TRUE(PasteDocument::isDocument(std::string(1000, 'x')));
  // Characters, not bytes: 999 accented letters take 1998 bytes.
  EXPECT_FALSE(PasteDocument::isDocument(repeat("\u00e9", 999)));
  EXPECT_TRUE(PasteDocument::isDocument(repeat("\u00e9", 1000)));
  EXPECT_FALSE(PasteDocument::isDocument("  " + std::string(999, 'x') + "\n\n "));
  EXPECT_TRUE(PasteDocument::isDocument("a\n\n\n\nb"));
  EXPECT_FALSE(PasteDocument::isDocument("a\nb\nc\nd"));
  EXPECT_FALSE(PasteDocument::isDocument("\n\n\na\nb\nc\nd\n\n"));
  EXPECT_TRUE(PasteDocument::isDocument("a\r\nb\r\nc\r\nd\r\ne"));
  EXPECT_FALSE(PasteDocument::isDocument(""));
}

TEST(PasteDocument, JsonIsNamedJson) {
  EXPECT_EQ(PasteDocument::make("  {\"a\": [1, 2]}\n"),
            (PasteDocument{"{\"a\": [1, 2]}", "json", "paste", "JSON", 1}));
  EXPECT_EQ(PasteDocument::make("[1,\n2]").ext, "json");
  const PasteDocument broken = PasteDocument::make("{not json");
  EXPECT_EQ(broken, (PasteDocument{"{not json", "txt", "not-json", "{NOT JSON", 1}));
  // A top-level value that is no object or array is plain text.
  EXPECT_EQ(PasteDocument::make("\"just a string\"").ext, "txt");
}

TEST(PasteDocument, MarkdownAndTitles) {
  const struct {
    std::string paste;
    std::string ext, slug, title;
    std::int64_t lines;
  } cases[] = {
      {"Shopping\n- eggs\n- milk", "md", "shopping", "SHOPPING", 3},
      {"Steps\n1. one\n2. two", "md", "steps", "STEPS", 3},
      {"Steps\n1) one\n2) two", "txt", "steps", "STEPS", 3},
      {"Table\n  | a | b |", "md", "table", "TABLE", 2},
      {"Code\n```\nx\n```", "md", "code", "CODE", 4},
      {"## Release notes for spring 2024\nbody", "md", "release-notes-for-spring-2024",
       "RELEASE NOTES FOR SPRING 2024", 2},
      {"Notes about the quarterly planning meeting today", "txt",
       "notes-about-the-quarterly-planning", "NOTES ABOUT THE QUARTERLY PLANNING MEETING TODAY", 1},
      {"###\nbody", "md", "paste", "", 2},
      {"\n\n   \n  First line here  \nsecond", "txt", "first-line-here", "FIRST LINE HERE", 2},
      {"\t\n   \nsecond", "txt", "second", "SECOND", 1},
      {"x\n \t \n  Later", "txt", "x", "X", 3},
      {"# Caf\u00e9 \u00dcberblick: Stra\u00dfe", "md", "caf\u00e9-\u00fcberblick-stra\u00dfe",
       "CAF\u00c9 \u00dcBERBLICK: STRASSE", 1},
      {"# Title\r\nbody\r\n", "md", "title", "TITLE", 2},
      {"a\n\nb", "txt", "a", "A", 3},
      {"...", "txt", "paste", "...", 1},
  };
  for (const auto& c : cases) {
    const PasteDocument d = PasteDocument::make(c.paste);
    EXPECT_EQ(d.ext, c.ext) << c.paste;
    EXPECT_EQ(d.slug, c.slug) << c.paste;
    EXPECT_EQ(d.title, c.title) << c.paste;
    EXPECT_EQ(d.lines, c.lines) << c.paste;
  }
}

TEST(PasteDocument, SecretFirstLinesNameNothing) {
  const PasteDocument random = PasteDocument::make("Ab3De5Gh7Jk9Mn2P\n- item");
  EXPECT_EQ(random.title, "PASTE");
  EXPECT_EQ(random.slug, "paste");
  EXPECT_EQ(random.ext, "md");
  const PasteDocument assignment = PasteDocument::make("Authority: city council\nmore text");
  EXPECT_EQ(assignment.title, "PASTE");
  EXPECT_EQ(assignment.slug, "paste");
  EXPECT_EQ(assignment.ext, "txt");
  const PasteDocument heading = PasteDocument::make("# ghp_abcdefghij0123456789\nbody");
  EXPECT_EQ(heading.title, "PASTE");
  EXPECT_EQ(heading.ext, "md");
}

TEST(PasteDocument, TextThatIsNotUtf8KeepsItsBytes) {
  const std::string paste = "# Ti\xfftle\nx\xc3";
  const PasteDocument d = PasteDocument::make(paste);
  EXPECT_EQ(d.text, paste);
  EXPECT_EQ(d.title, "TI\ufffdTLE");
  EXPECT_EQ(d.slug, "ti-tle");
  EXPECT_TRUE(ovix::utf8::is_valid(d.title));
}

TEST(PasteDocument, Token) {
  EXPECT_EQ(PasteDocument::token("/tmp/x/mox-paste-notes.md", 12),
            "[document: /tmp/x/mox-paste-notes.md \u00b7 12 lines]");
  EXPECT_EQ(PasteDocument::token("/p", 1), "[document: /p \u00b7 1 line]");
  EXPECT_EQ(PasteDocument::token("/p", 0), "[document: /p \u00b7 0 lines]");
}

TEST(PasteDocument, LinesAreThePiecesBetweenLineFeeds) {
  EXPECT_EQ(PasteLines::count(""), 1);
  EXPECT_EQ(PasteLines::count("a\n"), 2);
  EXPECT_EQ(PasteLines::count("a\r\n\nb"), 3);
  std::vector<std::string> seen;
  PasteLines::each("a\r\n\rb\n", [&](std::string_view l) {
    seen.emplace_back(l);
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "\rb", ""}));
}

TEST(PasteDocument, LongPastesAreReadInOnePass) {
  // One line of 100 MB: a document by its length, seen after 1000 characters.
  const std::string huge(100u << 20, 'x');
  EXPECT_TRUE(PasteDocument::isDocument(huge));
  const PasteDocument d =
      PasteDocument::make("# " + std::string(1u << 20, 'y') + "\n" + huge.substr(0, 8u << 20));
  EXPECT_EQ(d.lines, 2);
  EXPECT_EQ(d.ext, "md");
  EXPECT_EQ(d.slug.size(), 1u << 20);
}

}  // namespace
}  // namespace mox
