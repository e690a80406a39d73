/*
 * Checks how a review note finds its line in the current file and how a list of notes becomes one
 * message. locate searches text in memory, locateFile does the same for a path and must cope with
 * unreadable files, and message prints the resulting Where beside the quoted line and the comment.
 * A removed line is answered as Deleted without any search, so it needs no file.
 */
#include "core/activity/review.h"

#include <sys/stat.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "../../temp_dir.h"

namespace mox::review_test {
namespace {

using namespace Review;

// Builds a text whose line numbers are known: line i is "line i" unless the map replaces it. There
// is no line feed after the last line, so the text has exactly the requested number of lines; keys
// outside 1 to lines have no effect.
std::string numbered(int lines, const std::map<int, std::string>& at) {
  std::string content;
  for (int i = 1; i <= lines; ++i) {
    const auto it = at.find(i);
    content += it == at.end() ? "line " + std::to_string(i) : it->second;
    if (i < lines) content += '\n';
  }
  return content;
}

TEST(Review, Locate) {
  struct Case {
    const char* what;
    std::string text;
    Op op;
    std::string content;
    Where want;
  };
  const Case cases[] = {
      {"trimmed on both sides", "  return x  ", Op::add, numbered(9, {{7, "\treturn x"}}), Line{7}},
      {"context too", "return x", Op::ctx, numbered(9, {{7, "return x \u3000"}}), Line{7}},
      {"twice", "return x", Op::add, numbered(9, {{3, "return x"}, {9, "  return x"}}),
       Ambiguous{2}},
      {"empty text", "", Op::add, "\n\n", NotFound{}},
      {"blank text", " \t ", Op::ctx, " \t \n", NotFound{}},
      {"removed, empty content", "", Op::del, "", Deleted{}},
      {"removed, present", "return x", Op::del, "return x", Deleted{}},
      {"absent", "return y", Op::add, numbered(9, {}), NotFound{}},
      {"case counts", "Return x", Op::add, "return x", NotFound{}},
      {"no substring", "return", Op::add, "return x", NotFound{}},
      {"line breaks are not trimmed", "x\n", Op::add, "x\n\n", NotFound{}},
      {"a final line feed makes an empty last line", "x", Op::add, "a\n\nx\n", Line{3}},
      {"canonically equivalent", "caf\u00E9", Op::add, "a\ncafe\u0301", Line{2}},
      {"CR LF file, text without CR", "x", Op::add, "a\r\nx\r\nb\r\n", Line{2}},
      {"CR LF file, text with CR", "x\r", Op::add, "a\r\nx\r\nb\r\n", Line{2}},
      {"a CR inside a line stays", "a b", Op::add, "a\rb\n", NotFound{}},
  };
  for (const Case& c : cases) EXPECT_EQ(locate(c.text, c.op, c.content), c.want) << c.what;
}

TEST(Review, LocateFile) {
  ovix::test::TempDir dir;
  const std::string file = dir / "main.cc";
  std::ofstream(file) << "int a;\nint b;\nint a;\n";
  const std::string bad = dir / "bad.cc";
  // The byte 0xff cannot occur in UTF-8. "int a;" stands on the line before it, so the expected
  // NotFound shows that the file is refused as a whole.
  std::ofstream(bad) << "int a;\n\xff\n";
  const std::string fifo = dir / "pipe";
  // A blocking open of a pipe for reading waits for a writer, and there is none here; reading it
  // would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_EQ(locateFile("int b;", Op::ctx, file), Where(Line{2}));
  EXPECT_EQ(locateFile("int a;", Op::add, file), Where(Ambiguous{2}));
  EXPECT_EQ(locateFile("int a;", Op::add, bad), Where(NotFound{})) << "not UTF-8";
  EXPECT_EQ(locateFile("int a;", Op::add, fifo), Where(NotFound{})) << "a pipe is not read";
  EXPECT_EQ(locateFile("int a;", Op::add, dir.path()), Where(NotFound{})) << "a folder";
  for (Op op : {Op::add, Op::ctx}) {
    EXPECT_EQ(locateFile("int a;", op, dir / "missing.cc"), Where(NotFound{}));
  }
  // A missing file changes nothing for a removed line, unlike for added and context lines.
  EXPECT_EQ(locateFile("int a;", Op::del, dir / "missing.cc"), Where(Deleted{}));
}

TEST(Review, MessageOfNoNotesIsTheFirstLine) {
  // With no notes the heading stands alone, without the blank line that otherwise follows it.
  EXPECT_EQ(message({}, "Ann"), "Review notes on your edits (from Ann, via Mox):");
}

TEST(Review, MessageOfOneContextNote) {
  // The quoted line loses its own indentation. A context line has a blank where the sign would be,
  // which is why two extra spaces follow ">".
  const Note note{"src/a.ts", Op::ctx, "    let a = 1", Line{12}, "Why 1?"};
  EXPECT_EQ(message({note}, "Ann"),
            "Review notes on your edits (from Ann, via Mox):\n\n"
            "1. src/a.ts:12\n"
            "   >   let a = 1\n"
            "   Why 1?");
}

TEST(Review, MessageLocationsSignsAndComments) {
  // Each comment line is indented by three spaces. The line feed at the end of "gone\n" therefore
  // yields one more line of just the indent, as does an empty comment. Notes are separated by a
  // blank line, and the sign for a removed line is the minus U+2212, not a hyphen.
  const std::vector<Note> notes = {
      {"p", Op::add, "\tx()", Ambiguous{3}, "first\nsecond"},
      {"q", Op::del, "y()", Deleted{}, "gone\n"},
      {"r", Op::add, "z()", NotFound{}, ""},
  };
  EXPECT_EQ(message(notes, "Bo"),
            "Review notes on your edits (from Bo, via Mox):\n\n"
            "1. p (line unknown \u2014 the text now appears 3\u00D7)\n"
            "   > + x()\n"
            "   first\n"
            "   second\n\n"
            "2. q (a removed line)\n"
            "   > \u2212 y()\n"
            "   gone\n"
            "   \n\n"
            "3. r (line unknown \u2014 not in the file now)\n"
            "   > + z()\n"
            "   ");
}

}  // namespace
}  // namespace mox::review_test
