/*
 * Pins how a Markdown ideas list moves between text and memory. Reading takes the text before the
 * first known heading as the preamble and gives later items the status of their section; writing
 * uses one fixed layout, which reads back unchanged. In between, a Doc hands out numbers, adds
 * ideas and changes their status, with id 0 standing for no number yet. Time stamps and the ages
 * shown from them are checked last.
 */
#include "core/activity/ideas.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "base/text/zoned_time.h"

namespace mox::Ideas {
namespace {

Idea make(std::int64_t id, std::string text, Status status = Status::inbox, std::string ts = "",
          std::optional<std::string> spec = std::nullopt) {
  return Idea{id, std::move(text), status, std::move(ts), std::move(spec)};
}

TEST(Ideas, StatusNamesAndHeadings) {
  EXPECT_EQ(statusFrom("promoted"), Status::promoted);
  EXPECT_EQ(statusFrom("Promoted"), std::nullopt);
  EXPECT_EQ(rawValue(Status::dropped), "dropped");
  // One difference is enough to refuse a heading: the case, a missing space, a third hash, an
  // indent or a word after the name.
  for (const char* line : {"## inbox", "##Inbox", "### Inbox", " ## Inbox", "## Inbox  x"}) {
    EXPECT_EQ(statusFromHeading(line), std::nullopt) << line;
  }
  EXPECT_EQ(statusFromHeading("## Done"), Status::done);
}

TEST(Ideas, ParseLine) {
  struct Case {
    const char* line;
    std::optional<Idea> want;
  };
  // An id counts when its whole token is a number that fits 64 bits: +4 gives 4, while 7a and the
  // twenty-digit one give 0 and the idea is kept. The last of a repeated key wins, so the closing
  // spec: leaves an empty spec, which is not the same as none. With words after the closing mark
  // the id is lost, but the ts before it is read.
  const Case cases[] = {
      {"- [ ] plain", make(0, "plain")},
      {"- [x]glued", make(0, "glued")},
      {"- [ ]   padded \t", make(0, "padded")},
      {"- [ ] \rstray\rCR", make(0, "stray CR")},
      {"- [ ] a  <!--id:4 ts:2025-03-01T10:00:00Z spec:specs/4-a.md-->",
       make(4, "a", Status::inbox, "2025-03-01T10:00:00Z", "specs/4-a.md")},
      {"- [ ] spaced <!--   id:5    ts:t   -->", make(5, "spaced", Status::inbox, "t")},
      {"- [ ] unclosed <!--id:6", make(6, "unclosed")},
      {"- [ ] trailing <!--ts:t id:7--> more", make(0, "trailing", Status::inbox, "t")},
      {"- [ ] letters <!--id:7a-->", make(0, "letters")},
      {"- [ ] empty id <!--id:-->", make(0, "empty id")},
      {"- [ ] plus <!--id:+4-->", make(4, "plus")},
      {"- [ ] negative <!--id:-3-->", make(-3, "negative")},
      {"- [ ] huge <!--id:99999999999999999999-->", make(0, "huge")},
      {"- [ ] later wins <!--id:1 id:2 spec:a spec:-->", make(2, "later wins", Status::inbox, "", "")},
      {"- [ ] unknown <!--id:3 owner:me-->", make(3, "unknown")},
      {"- [ ] <!--id:8-->", std::nullopt},
      {"- [ ]", std::nullopt},
      {"- [X] capital", std::nullopt},
      {" - [ ] indented", std::nullopt},
      {"* [ ] star", std::nullopt},
      {"prose", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseLine(c.line, Status::inbox), c.want) << c.line;
  }
  // The box is not read: the section decides.
  EXPECT_EQ(parseLine("- [x] done?", Status::inbox), make(0, "done?"));
  EXPECT_EQ(parseLine("- [ ] done!", Status::done), make(0, "done!", Status::done));
}

TEST(Ideas, ReadsAHandEditedFileAndWritesTheOneLayout) {
  // Line ends are mixed, and parse is laxer than parseLine: the indented, starred and [X] items,
  // which parseLine refuses, become ideas here.
  const std::string text =
      "# Ideas for the app  \r\n"
      "- [ ] looks like an idea, but it is preamble\r\n"
      "\r\n"
      "## Done\r\n"
      "- [x] shipped  <!--id:2 ts:2025-03-01T10:00:00+01:00-->\r\n"
      "## Later\n"
      "- [ ] under an unknown heading <!--id:9-->\n"
      "\n"
      "Some prose that is dropped.\n"
      "## Inbox   \n"
      "- [x] checked in the inbox <!--  id:5  -->\n"
      "- [ ]  no number yet\n"
      "  - [ ] indented\n"
      "* [ ] starred <!--id:7-->\n"
      "+   [X] plus and capital\n"
      "- [-] dashed box <!--id:4 spec:specs/4-dashed-box.md-->\n"
      "- [] empty box\n"
      "- [link](http://x) is no item\n"
      "- [ ] <!--id:12-->\n"
      "## Dropped\n";
  const Doc doc = parse(text);
  EXPECT_EQ(doc.preamble,
            "# Ideas for the app  \r\n- [ ] looks like an idea, but it is preamble");
  // Ideas come in file order. An unknown heading does not end a section, so number 9 under Later
  // is still done. The prose, the link and the item without text leave no trace.
  EXPECT_EQ(doc.ideas,
            (std::vector<Idea>{
                make(2, "shipped", Status::done, "2025-03-01T10:00:00+01:00"),
                make(9, "under an unknown heading", Status::done),
                make(5, "checked in the inbox"),
                make(0, "no number yet"),
                make(0, "indented"),
                make(7, "starred"),
                make(0, "plus and capital"),
                make(4, "dashed box", Status::inbox, "", "specs/4-dashed-box.md"),
                make(0, "empty box"),
            }));
  // Within a section the order is by number, and the unnumbered ideas, tied at 0, keep their file
  // order. The box follows the status, so the item ticked in the inbox is written unticked.
  // Rendering gives out no numbers and leaves out the empty Dropped section.
  const std::string written =
      "# Ideas for the app  \r\n- [ ] looks like an idea, but it is preamble\n"
      "\n"
      "## Inbox\n"
      "- [ ] no number yet  <!--id:0-->\n"
      "- [ ] indented  <!--id:0-->\n"
      "- [ ] plus and capital  <!--id:0-->\n"
      "- [ ] empty box  <!--id:0-->\n"
      "- [ ] dashed box  <!--id:4 spec:specs/4-dashed-box.md-->\n"
      "- [ ] checked in the inbox  <!--id:5-->\n"
      "- [ ] starred  <!--id:7-->\n"
      "\n"
      "## Done\n"
      "- [x] shipped  <!--id:2 ts:2025-03-01T10:00:00+01:00-->\n"
      "- [x] under an unknown heading  <!--id:9-->\n";
  EXPECT_EQ(render(doc), written);
  EXPECT_EQ(render(parse(written)), written);
}

TEST(Ideas, EdgeDocuments) {
  EXPECT_EQ(parse(""), Doc{});
  EXPECT_EQ(render(Doc{}), "\n");
  EXPECT_EQ(render(Doc{" \n\t\n", {}}), "\n");
  // Only prose: all of it is preamble, idea-like lines included.
  const Doc prose = parse("notes\n- [ ] not an idea <!--id:3-->\n\n\n");
  EXPECT_TRUE(prose.ideas.empty());
  EXPECT_EQ(render(prose), "notes\n- [ ] not an idea <!--id:3-->\n");
}

TEST(Ideas, WritesEverySectionSortedAndStable) {
  Doc doc;
  doc.ideas = {make(3, "c", Status::dropped), make(2, "b", Status::promoted, "", "specs/2-b.md"),
               make(5, "e"), make(-1, "neg"), make(5, "e again"), make(1, "a", Status::done)};
  // Sections have a fixed order whatever the order of the ideas. Inside one, -1 sorts as a plain
  // number and the two fives stay as they were listed.
  const std::string written =
      "## Inbox\n"
      "- [ ] neg  <!--id:-1-->\n"
      "- [ ] e  <!--id:5-->\n"
      "- [ ] e again  <!--id:5-->\n"
      "\n"
      "## Promoted\n"
      "- [x] b  <!--id:2 spec:specs/2-b.md-->\n"
      "\n"
      "## Done\n"
      "- [x] a  <!--id:1-->\n"
      "\n"
      "## Dropped\n"
      "- [x] c  <!--id:3-->\n";
  EXPECT_EQ(render(doc), written);
}

TEST(Ideas, Numbering) {
  Doc doc;
  EXPECT_EQ(doc.nextID(), 1);
  doc.ideas = {make(0, "a"), make(0, "b")};
  EXPECT_EQ(doc.nextID(), 1);
  // The next number is one above the highest in the whole document, dropped ideas included: 7
  // gives 8.
  doc.ideas = {make(3, "a"), make(0, "b"), make(7, "c", Status::dropped)};
  EXPECT_EQ(doc.nextID(), 8);
  doc.ideas = {make(-5, "only negative")};
  EXPECT_EQ(doc.nextID(), 1) << "0 means no number, so a new idea never gets it";

  doc.ideas = {make(5, "a"), make(0, "b"), make(0, "c")};
  doc.assignMissingIDs();
  EXPECT_EQ(doc.ideas[1].id, 6);
  EXPECT_EQ(doc.ideas[2].id, 7);

  // The first holder of a number keeps it. Later ones go above the highest in the list, and the 9
  // counts although it comes last, so the second 4 becomes 10 and the second 2 becomes 11.
  doc.ideas = {make(4, "a"), make(2, "b"), make(4, "c"), make(2, "d"), make(9, "e")};
  doc.renumberDuplicates();
  std::vector<std::int64_t> ids;
  for (const Idea& idea : doc.ideas) ids.push_back(idea.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{4, 2, 10, 11, 9}));

  // At the top of the range the numbers go on from the smallest free one, never overflowing.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // One number is left above the highest, so the first gap takes kMax. After that 1 is in use,
  // which leaves 2 and 3, then 4 for nextID.
  doc.ideas = {make(kMax - 1, "a"), make(1, "b"), make(0, "c"), make(0, "d"), make(0, "e")};
  doc.assignMissingIDs();
  EXPECT_EQ(doc.ideas[2].id, kMax);
  EXPECT_EQ(doc.ideas[3].id, 2);
  EXPECT_EQ(doc.ideas[4].id, 3);
  EXPECT_EQ(doc.nextID(), 4);
}

TEST(Ideas, AddSetAndFind) {
  Doc doc;
  EXPECT_EQ(doc.add("first", "ts1"), 1);
  // CR and LF become a space apiece, hence the two spaces; a line break would split the item.
  EXPECT_EQ(doc.add("two\r\nlines", ""), 2);
  EXPECT_EQ(doc.idea(2)->text, "two  lines");
  EXPECT_EQ(doc.add("  ", ""), 3);  // taken as given, and gone once read back
  EXPECT_EQ(doc.idea(1), make(1, "first", Status::inbox, "ts1"));
  // The blank idea is written without text, and parse skips such an item, so two of the three
  // return.
  EXPECT_EQ(parse(render(doc)).ideas.size(), 2u);

  EXPECT_FALSE(doc.set(42, Status::done));
  doc.ideas.push_back(make(1, "twin"));
  EXPECT_TRUE(doc.set(1, Status::done));
  EXPECT_EQ(doc.ideas[0].status, Status::done);
  EXPECT_EQ(doc.ideas[3].status, Status::inbox);
  EXPECT_EQ(doc.idea(99), std::nullopt);
}

TEST(Ideas, TextsThatWouldBreakTheirLineKeepTheIdea) {
  Doc doc;
  const std::int64_t id = doc.add("use <!-- markers --> in docs", "2025-03-01T10:00:00Z");
  doc.add("not utf-8 \xFF here", "");
  // Pushed straight into the list, this idea bypasses add, so render itself has to make the text
  // fit one line.
  doc.ideas.push_back(make(9, "made by hand\nwith <!--id:1-->", Status::done, "a\nb"));
  const Doc back = parse(render(doc));
  ASSERT_EQ(back.ideas.size(), 3u);
  // Equality with the stored idea shows that add has already changed the text, so memory and file
  // agree.
  EXPECT_EQ(back.idea(id), doc.idea(id));
  // The word joiner U+2060 has no width but breaks up the comment opener, so what follows stays
  // text.
  EXPECT_EQ(back.idea(id)->text, "use <!-\u2060- markers --> in docs");
  EXPECT_EQ(back.idea(2)->text, "not utf-8 \uFFFD here");
  EXPECT_EQ(back.idea(9)->text, "made by hand with <!-\u2060-id:1-->");
  // A hand-edited "<!--" is read as it stands: it opens the comment.
  EXPECT_EQ(parseLine("- [ ] a <!-- b <!--id:3-->", Status::inbox), make(0, "a"));
}

TEST(Ideas, Stamps) {
  const auto paris = ovix::text::TimeZone::named("Europe/Paris");
  ASSERT_TRUE(paris);
  const double t = 1740823509.75;  // 2025-03-01T10:05:09.75Z
  // The fraction is cut, not rounded: 9.75 seconds print as 09.
  EXPECT_EQ(stamp(t, *paris), "2025-03-01T11:05:09+01:00");
  EXPECT_EQ(stamp(t, ovix::text::TimeZone::utc()), "2025-03-01T10:05:09Z");

  struct Read {
    const char* text;
    std::optional<double> want;
  };
  // Fractions are read to the millisecond, so .123456 gives .123. A time without an offset is
  // refused, as it names no single instant, and so is a space in place of the T.
  const Read reads[] = {
      {"2025-03-01T10:05:09Z", 1740823509},
      {"2025-03-01T11:05:09+01:00", 1740823509},
      {"2025-03-01T10:05:09.5Z", 1740823509.5},
      {"2025-03-01T10:05:09.123456Z", 1740823509.123},
      {"2025-03-01T10:05:09", std::nullopt},
      {"2025-03-01 10:05:09Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Read& r : reads) {
    const std::optional<double> got = date(r.text);
    ASSERT_EQ(got.has_value(), r.want.has_value()) << r.text;
    if (got) {
      EXPECT_NEAR(*got, *r.want, 1e-6) << r.text;
    }
  }
  EXPECT_EQ(date(stamp(t, *paris)), 1740823509);

  struct Age {
    double seconds;
    const char* want;
  };
  const std::string s = "2025-03-01T10:05:09Z";
  // Units are cut down, so 3599 seconds give 59m and 86399 give 23h. A stamp an hour in the future
  // gives now.
  const Age ages[] = {{59.9, "now"},  {60, "1m"},     {3599, "59m"}, {3600, "1h"},
                      {86399, "23h"}, {86400, "1d"},  {-3600, "now"}, {10 * 86400 + 5, "10d"}};
  for (const Age& a : ages) EXPECT_EQ(age(s, 1740823509 + a.seconds), a.want) << a.seconds;
  EXPECT_EQ(age("", 0), "");
  EXPECT_EQ(age("yesterday", 0), "");
}

}  // namespace
}  // namespace mox::Ideas
