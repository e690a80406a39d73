/*
 * Exercises the list of sessions that can be resumed, from ledger entries to a JSON document and
 * back. An item takes its state and group from an entry's flags, the document carries one list of
 * items lost in a restart and one of recent items, and the parser rebuilds both. Writing keeps
 * holder sessions, but reading drops them because their ids do not have the form of a session id.
 * The parser rejects a document without the right schema and is lenient about nearly everything
 * inside it.
 */
#include "core/sessions/resume_list.h"

#include <gtest/gtest.h>

#include "base/json_writer.h"

namespace mox {
namespace {

using ResumeList::Item;
using Entry = SessionLedger::Entry;
using Json = nlohmann::json;

// One id is in lower case and the other in upper case, so both spellings of the hex digits are
// covered.
const std::string kA = "4f1c77e2-0b1a-4c0e-9d55-1e2f3a4b5c6d";
const std::string kB = "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D";

// The quarter second is exact in a double, so the comparisons below can use plain equality.
Entry entry(std::optional<bool> held, std::optional<bool> oneShot, bool endedCleanly,
            std::optional<std::string> title = {}) {
  Entry e;
  e.sessionId = kA;
  e.cwd = "/src/app";
  e.name = "APP";
  e.title = std::move(title);
  e.goneAt = 1714000000.25;
  e.endedCleanly = endedCleanly;
  e.held = held;
  e.oneShot = oneShot;
  return e;
}

TEST(ResumeList, ItemsFromLedgerEntries) {
  struct Case {
    std::optional<bool> held, oneShot;
    bool endedCleanly;
    const char* how;
    Item::Group group;
  };
  // A true one-shot flag is decisive: the second case also ended cleanly and was held, yet it
  // "ran". Otherwise a clean end gives "closed" and anything else "lost". The group then depends
  // on the held flag, where absent counts the same as false.
  const Case cases[] = {
      {std::nullopt, true, false, "ran", Item::Group::oneShot},
      {true, true, true, "ran", Item::Group::oneShot},
      {true, false, true, "closed", Item::Group::tab},
      {true, std::nullopt, false, "lost", Item::Group::tab},
      {false, false, false, "lost", Item::Group::elsewhere},
      {std::nullopt, std::nullopt, false, "lost", Item::Group::elsewhere},
  };
  for (const Case& c : cases) {
    const Item item(entry(c.held, c.oneShot, c.endedCleanly), std::nullopt);
    EXPECT_EQ(item, Item(kA, "APP", "/src/app", std::nullopt, c.how, 1714000000.25, c.held, c.oneShot));
    EXPECT_EQ(item.group(), c.group) << c.how;
  }
  EXPECT_EQ(Item(entry({}, {}, false, "Title"), "label").label, "Title") << "the title wins";
  // The second argument is only a fallback for an entry without a title.
  EXPECT_EQ(Item(entry({}, {}, false), "label").label, "label");
}

TEST(ResumeList, DocumentRoundTripsAndDropsHeldSessionIds) {
  // The fraction has six digits, and the value must survive writing and reading unchanged.
  const Item lost(kA, "APP", "/src/app", "fix the build", "lost", 1714000000.123456, true, false);
  const Item bare(kB, "WEB · INTENT 12", "/src/web.qiv-12", std::nullopt, "closed", std::nullopt,
                  std::nullopt, std::nullopt);
  const Item held("hold:ab12", "LANES", "/src/lanes", std::nullopt, "lost", 1714000001, std::nullopt,
                  std::nullopt);
  const Item ran(kB, "ONE", "/", "a/b", "ran", 1714000002, false, true);

  const Json document = ResumeList::json("studio", {lost, held}, {bare, ran});
  EXPECT_EQ(document["schema"], "mox.term.recent/1");
  EXPECT_EQ(document["lost_in_restart"].size(), 2u) << "a holder session is written";
  const Json& written = document["recent"][0];
  EXPECT_EQ(written.size(), 8u);
  // Absent values are written as null instead of being left out, so an item has the same eight
  // members whatever it knows.
  for (const char* key : {"label", "gone_at", "held", "one_shot"}) EXPECT_TRUE(written[key].is_null()) << key;

  const std::string bytes = ovix::json::write(document, ovix::json::kLibrary).value();
  const std::optional<ResumeList::Parsed> parsed = ResumeList::parse(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->machine, "studio");
  EXPECT_EQ(parsed->lost, (std::vector<Item>{lost})) << "hold: ids are dropped on reading";
  EXPECT_EQ(parsed->recent, (std::vector<Item>{bare, ran}));
}

TEST(ResumeList, TextsThatAreNotUtf8StillMakeADocument) {
  // JSON has no way to write infinity, so this time cannot survive. The texts contain a byte that
  // is never valid and a sequence cut off after its first byte.
  const Item odd(kA, "BAD\xff", "/src/\xc3", std::nullopt, "lost", std::numeric_limits<double>::infinity(),
                 std::nullopt, std::nullopt);
  const std::optional<std::string> bytes =
      ovix::json::write(ResumeList::json("m\xfe", {odd}, {}), ovix::json::kLibrary);
  ASSERT_TRUE(bytes);
  const std::optional<ResumeList::Parsed> parsed = ResumeList::parse(*bytes);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->lost.size(), 1u);
  // The broken byte comes back as the replacement character and the rest of the name is kept.
  EXPECT_EQ(parsed->lost[0].name, "BAD\uFFFD");
  EXPECT_EQ(parsed->lost[0].goneAt, std::nullopt);
}

TEST(ResumeList, LenientReading) {
  const std::string id = "\"" + kA + "\"";
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<ResumeList::Parsed> want;
  };
  // What an item holds when only its id can be read: a placeholder name, an empty folder, the
  // state "lost" and nothing optional.
  const Item defaults(kA, "SESSION", "", std::nullopt, "lost", std::nullopt, std::nullopt, std::nullopt);
  // Failures have three sizes. Bad JSON or a wrong schema gives no document at all. An array with
  // an element that is not an object gives an empty list, even if its other elements are good. An
  // object with a missing, mistyped or holder id is skipped alone, while other members of the
  // wrong type take their defaults: a held of 1 is not true, and a time in quotes is not a time.
  const Case cases[] = {
      {"not JSON", "{\"schema\":", std::nullopt},
      {"not an object", "[]", std::nullopt},
      {"no schema", R"({"machine":"m"})", std::nullopt},
      {"another version", R"({"schema":"mox.term.recent/2"})", std::nullopt},
      {"schema not a string", R"({"schema":1})", std::nullopt},
      {"only the schema", R"({"schema":"mox.term.recent/1"})", ResumeList::Parsed{}},
      {"an item of nothing but its id",
       R"({"schema":"mox.term.recent/1","machine":7,"recent":[{"session_id":)" + id + "}]}",
       ResumeList::Parsed{"", {}, {defaults}}},
      {"a string among the objects empties the list",
       R"({"schema":"mox.term.recent/1","recent":[{"session_id":)" + id + R"(},"x"]})",
       ResumeList::Parsed{}},
      {"members of the wrong type take their defaults",
       R"({"schema":"mox.term.recent/1","lost_in_restart":[{"session_id":)" + id +
           R"(,"name":1,"cwd":null,"label":false,"how":[],"gone_at":"1714000000","held":1,"one_shot":"true"}]})",
       ResumeList::Parsed{"", {defaults}, {}}},
      {"whole seconds",
       R"({"schema":"mox.term.recent/1","recent":[{"session_id":)" + id + R"(,"gone_at":1714000000}]})",
       ResumeList::Parsed{"", {}, {Item(kA, "SESSION", "", std::nullopt, "lost", 1714000000, std::nullopt, std::nullopt)}}},
      {"items without a usable id are skipped, the others kept",
       R"({"schema":"mox.term.recent/1","recent":[{"session_id":"hold:ab"},{},{"session_id":5},{"session_id":)" +
           id + "}]}",
       ResumeList::Parsed{"", {}, {defaults}}},
      {"lists that are not arrays", R"({"schema":"mox.term.recent/1","recent":{},"lost_in_restart":"x"})",
       ResumeList::Parsed{}},
  };
  for (const Case& c : cases) EXPECT_EQ(ResumeList::parse(c.bytes), c.want) << c.what;
}

TEST(ResumeList, SessionIds) {
  // The form is 8-4-4-4-12 hex digits with hyphens between. Several wrong texts have the right
  // length of 36, so length alone cannot decide: one has a hyphen moved to the end, one holds a
  // "g", and one has braces in place of its outer digits.
  const std::pair<std::string, bool> cases[] = {
      {kA, true},
      {kB, true},
      {"4f1c77e2-0b1a-4c0e-9d55-1e2f3a4b5c6", false},
      {"4f1c77e2-0b1a-4c0e-9d55-1e2f3a4b5c6dd", false},
      {"4f1c77e20b1a-4c0e-9d55-1e2f3a4b5c6d-", false},
      {"4f1c77e2-0b1a-4c0e-9d55-1e2f3a4b5c6g", false},
      {"{f1c77e2-0b1a-4c0e-9d55-1e2f3a4b5c6}", false},
      {"hold:ab12", false},
      {"", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ResumeList::isSessionId(text), want) << text;
}

}  // namespace
}  // namespace mox
