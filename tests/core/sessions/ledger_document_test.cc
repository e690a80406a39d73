/*
 * Checks how a session ledger is turned into JSON text and kept on disk. LedgerDocument writes and
 * reads the text and accepts a document whole or not at all. LedgerFile builds on that: load
 * reports a file as missing, read or unreadable without touching it, and save moves an unreadable
 * file aside before writing the new one. sample() supplies the ledger that most checks start from,
 * and the file tests each work in a temporary folder.
 */
#include "core/sessions/ledger_document.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/sessions/ledger_file.h"
#include "temp_dir.h"

namespace mox {
namespace {

using Entry = SessionLedger::Entry;
using Json = nlohmann::json;

// A ledger whose entries stand in each state, with every optional field both present and absent.
SessionLedger sample() {
  SessionLedger ledger;
  // Only this first update gives "live/1" its title and a true flag; the later ones pass neither,
  // yet the written entry must still have both title and held.
  ledger.update({{"live/1", "/src/app", "APP", "a title", 4242, true, false},
                 {"gone", "/src/gone", "GONE", std::nullopt, 17, false, true},
                 {"lost", "/src/lost", "LOST \u00B7 INTENT 3", std::nullopt, 9, false, false}},
                1714000000.125, std::nullopt);
  ledger.update({{"live/1", "/src/app", "APP", std::nullopt, 4242, false, false},
                 {"lost", "/src/lost", "LOST \u00B7 INTENT 3", std::nullopt, 9, false, false}},
                1714000100.5, std::nullopt);
  // "lost" was last seen at 1714000100.5 and is absent now, at 1714000200.75, with a boot at
  // 1714000150 in between. That order is what marks it as lost in a restart.
  ledger.update({{"live/1", "/src/app", "APP", std::nullopt, 4242, false, false}}, 1714000200.75,
                1714000150.0);
  ledger.markEnded("gone");
  Entry bare;  // made by hand: no optional field at all
  bare.sessionId = "hold:ab12";
  bare.cwd = "";
  bare.name = "";
  bare.pid = -1;
  // 0.1 has no exact binary form, so it comes back equal only if enough digits are written.
  bare.firstSeen = bare.lastSeen = 0.1;
  ledger.entries.emplace(bare.sessionId, bare);
  return ledger;
}

TEST(LedgerDocument, RoundTrip) {
  const SessionLedger ledger = sample();
  // Makes sure the sample really contains this state, or the round trip below would not cover it.
  ASSERT_TRUE(ledger.entries.at("lost").lostInRestart);
  const std::string text = LedgerDocument::write(ledger);
  EXPECT_EQ(LedgerDocument::read(text), ledger);
  EXPECT_EQ(LedgerDocument::read(LedgerDocument::write(SessionLedger{})), SessionLedger{});

  // The form: one member "entries"; absent fields left out; flags as booleans, pid an integer,
  // "/" escaped.
  const Json doc = Json::parse(text);
  EXPECT_EQ(doc.size(), 1u);
  const Json& bare = doc["entries"]["hold:ab12"];
  EXPECT_EQ(bare, Json::parse(R"({"sessionId":"hold:ab12","cwd":"","name":"","pid":-1,
      "firstSeen":0.1,"lastSeen":0.1,"endedCleanly":false,"dismissed":false})"));
  const Json& live = doc["entries"]["live/1"];
  EXPECT_TRUE(live["pid"].is_number_integer());
  EXPECT_EQ(live["held"], true);
  EXPECT_EQ(live["title"], "a title");
  // Searched in the raw text, because parsing turns "\/" back into "/" and hides the escape.
  EXPECT_NE(text.find(R"("live\/1")"), std::string::npos);
  EXPECT_EQ(doc["entries"]["gone"]["endedCleanly"], true);
}

TEST(LedgerDocument, OptionalFieldsMayBeMissingOrNull) {
  // Null in an optional field equals leaving it out, and unknown keys are ignored both in an entry
  // and beside "entries". Whole numbers are accepted as times.
  const char* text = R"({"entries":{"s":{"sessionId":"s","cwd":"/","name":"N","pid":5,
      "firstSeen":1,"lastSeen":2.5,"endedCleanly":false,"dismissed":true,"title":null,
      "goneAt":null,"lostInRestart":null,"held":null,"liveSince":null,"oneShot":null,
      "futureKey":[1,2]}},"schema":"ignored"})";
  const auto ledger = LedgerDocument::read(text);
  ASSERT_TRUE(ledger);
  Entry want;
  want.sessionId = "s";
  want.cwd = "/";
  want.name = "N";
  want.pid = 5;
  want.firstSeen = 1;
  want.lastSeen = 2.5;
  want.dismissed = true;
  EXPECT_EQ(ledger->entries, (std::map<std::string, Entry>{{"s", want}}));
}

TEST(LedgerDocument, OneBadEntryRefusesTheWholeDocument) {
  const Json good = Json::parse(LedgerDocument::write(sample()));
  struct Case {
    const char* what;
    std::function<void(Json&)> spoil;
  };
  // Optional means absent or null, not loosely typed: held as 1 refuses the document, just as a
  // required field that is missing or null does. Flags must be real booleans. A pid must be a
  // whole number that fits a signed 64-bit integer; 2^63 is one past the largest.
  const std::vector<Case> cases = {
      {"endedCleanly missing", [](Json& d) { d["entries"]["gone"].erase("endedCleanly"); }},
      {"sessionId missing", [](Json& d) { d["entries"]["gone"].erase("sessionId"); }},
      {"pid missing", [](Json& d) { d["entries"]["gone"].erase("pid"); }},
      {"lastSeen null", [](Json& d) { d["entries"]["gone"]["lastSeen"] = nullptr; }},
      {"pid with a fraction", [](Json& d) { d["entries"]["gone"]["pid"] = 17.5; }},
      {"pid a string", [](Json& d) { d["entries"]["gone"]["pid"] = "17"; }},
      {"pid beyond 64 bits", [](Json& d) { d["entries"]["gone"]["pid"] = 1e20; }},
      {"pid 2^63", [](Json& d) { d["entries"]["gone"]["pid"] = std::uint64_t{1} << 63; }},
      {"dismissed as 0", [](Json& d) { d["entries"]["gone"]["dismissed"] = 0; }},
      {"held as 1", [](Json& d) { d["entries"]["gone"]["held"] = 1; }},
      {"goneAt a date text", [](Json& d) { d["entries"]["gone"]["goneAt"] = "2024-04-25T00:00:00Z"; }},
      {"firstSeen a boolean", [](Json& d) { d["entries"]["gone"]["firstSeen"] = true; }},
      {"title a number", [](Json& d) { d["entries"]["gone"]["title"] = 3; }},
      {"an entry that is no object", [](Json& d) { d["entries"]["gone"] = Json::array(); }},
      {"entries missing", [](Json& d) { d.erase("entries"); }},
      {"entries an array", [](Json& d) { d["entries"] = Json::array(); }},
      {"a document that is no object", [](Json& d) { d = Json::array({d}); }},
  };
  for (const Case& c : cases) {
    // A fresh copy, so that each case has exactly one fault.
    Json doc = good;
    c.spoil(doc);
    EXPECT_FALSE(LedgerDocument::read(doc.dump())) << c.what;
  }
  // Missing optional fields read as absent.
  Json doc = good;
  // Erasing a key the entry does not have does nothing, so the list can name every optional field.
  for (const char* key : {"title", "held", "oneShot", "goneAt", "lostInRestart", "liveSince"}) {
    doc["entries"]["live/1"].erase(key);
  }
  const auto read = LedgerDocument::read(doc.dump());
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->entries.at("live/1").title || read->entries.at("live/1").held ||
               read->entries.at("live/1").oneShot || read->entries.at("live/1").liveSince);
  // A pid written as 17.0 is the integer 17.
  doc = good;
  // Dumped as 17.0, which parses as a floating-point number; the reader must accept it for its
  // whole value, unlike 17.5 above.
  doc["entries"]["gone"]["pid"] = 17.0;
  ASSERT_TRUE(LedgerDocument::read(doc.dump()));
  EXPECT_EQ(LedgerDocument::read(doc.dump())->entries.at("gone").pid, 17);
}

TEST(LedgerDocument, TextsThatAreNoDocument) {
  const std::string good = LedgerDocument::write(sample());
  // "{}" is refused though an empty ledger is fine: the member "entries" has to be there. The cuts
  // added below fall at 0, 7, 14 bytes and so on, always short of the full length.
  std::vector<std::string> texts = {"", "   ", "null", "{}", "[]", "{\"entries\":{}",
                                    "\xEF\xBB\xBF" + good};
  // Every cut of the document short of its end.
  for (std::size_t n = 0; n < good.size(); n += 7) texts.push_back(good.substr(0, n));
  // Not UTF-8 inside a name.
  std::string latin1 = good;
  // The byte C4 opens a two-byte UTF-8 sequence, but "P" cannot continue it. The JSON around it
  // stays intact, so only the encoding is at fault.
  latin1.replace(latin1.find("APP"), 3, "\xC4PP");
  texts.push_back(latin1);
  // A key given twice.
  texts.push_back(R"({"entries":{},"entries":{}})");
  for (const std::string& text : texts) EXPECT_FALSE(LedgerDocument::read(text)) << text;
}

TEST(LedgerDocument, WhatJsonCannotCarryIsWrittenSoItReadsBack) {
  SessionLedger ledger;
  Entry e;
  e.sessionId = "s\xFF";
  e.cwd = "/src/caf\xE9";
  e.name = "N";
  // JSON has no NaN or infinity. The required firstSeen and lastSeen are written as 0, since a
  // document without them would be refused, while the optional goneAt is simply absent. Invalid
  // bytes become U+FFFD, in the key as in the fields.
  e.firstSeen = std::nan("");
  e.lastSeen = INFINITY;
  e.goneAt = std::nan("");
  e.liveSince = 5;
  ledger.entries.emplace("s\xFF", e);
  const auto read = LedgerDocument::read(LedgerDocument::write(ledger));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->entries.size(), 1u);
  const auto& [key, got] = *read->entries.begin();
  EXPECT_EQ(key, "s\uFFFD");
  EXPECT_EQ(got.sessionId, "s\uFFFD");
  EXPECT_EQ(got.cwd, "/src/caf\uFFFD");
  EXPECT_EQ(got.firstSeen, 0);
  EXPECT_EQ(got.lastSeen, 0);
  EXPECT_FALSE(got.goneAt);
  EXPECT_EQ(got.liveSince, 5);
}

class LedgerFileTest : public ::testing::Test {
 protected:
  ovix::test::TempDir dir;
  // Uses dir, so it must stay declared after it: members are initialised in order of declaration.
  std::string path = dir / "ledger.json";

  static std::string content(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void put(const std::string& p, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a test loads it.
    std::ofstream(p, std::ios::binary) << text;
  }
};

TEST_F(LedgerFileTest, SaveThenLoad) {
  LedgerFile::Load missing = LedgerFile::load(path);
  EXPECT_EQ(missing.state, LedgerFile::Loaded::missing);
  EXPECT_TRUE(missing.ledger.entries.empty());

  const SessionLedger ledger = sample();
  const LedgerFile::Saved saved = LedgerFile::save(path, ledger, 1714000300);
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_FALSE(saved.setAside);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Readable and writable by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  const LedgerFile::Load loaded = LedgerFile::load(path);
  EXPECT_EQ(loaded.state, LedgerFile::Loaded::read);
  EXPECT_EQ(loaded.ledger, ledger);

  // A good file is simply replaced.
  ASSERT_TRUE(LedgerFile::save(path, SessionLedger{}, 1714000301).ok);
  EXPECT_EQ(LedgerFile::load(path).ledger, SessionLedger{});
  // Beside it only its lock file, which stays for the next save.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  EXPECT_TRUE(std::filesystem::is_regular_file(path + ".lock"));
}

TEST_F(LedgerFileTest, AnUndecodableFileIsMovedAsideNeverOverwritten) {
  // Cut short, one bad entry, not UTF-8, empty: each is kept aside by the next save.
  std::string one_bad = LedgerDocument::write(sample());
  // 19 is the length of the replaced text. A text in place of the boolean spoils one entry and
  // leaves the JSON valid.
  one_bad.replace(one_bad.find("\"endedCleanly\":true"), 19, "\"endedCleanly\":\"yes\"");
  const std::string texts[] = {LedgerDocument::write(sample()).substr(0, 100), one_bad,
                               "{\"entries\":{\"\xff\":{}}}", ""};
  double now = 1714000000;
  for (const std::string& text : texts) {
    put(path, text);
    const LedgerFile::Load loaded = LedgerFile::load(path);
    EXPECT_EQ(loaded.state, LedgerFile::Loaded::unreadable);
    EXPECT_TRUE(loaded.ledger.entries.empty());
    EXPECT_EQ(content(path), text) << "load leaves the file";

    // The name takes the whole seconds of now, or the next free number. The saves run at .5, 1.0,
    // 1.5 and 2.0 seconds past 1714000000: the first two get ...000 and ...001, the third finds
    // ...001 taken and gets ...002, and the fourth moves on to ...003.
    now += 0.5;  // two saves within one second: the second bad file takes the next name
    const LedgerFile::Saved saved = LedgerFile::save(path, sample(), now);
    ASSERT_TRUE(saved.ok) << saved.error;
    ASSERT_TRUE(saved.setAside);
    EXPECT_EQ(content(*saved.setAside), text);
    EXPECT_EQ(LedgerFile::load(path).ledger, sample());
  }
  for (const char* name : {"ledger.json.bad-1714000000", "ledger.json.bad-1714000001",
                           "ledger.json.bad-1714000002", "ledger.json.bad-1714000003"}) {
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  }
}

TEST_F(LedgerFileTest, AFolderInThePlaceOfTheFileIsLeftAlone) {
  std::filesystem::create_directory(path);
  EXPECT_EQ(LedgerFile::load(path).state, LedgerFile::Loaded::unreadable);
  // A folder loads as unreadable like a bad file, but save refuses it instead of moving it aside.
  const LedgerFile::Saved refused = LedgerFile::save(path, sample(), 1714000000);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, path + " is a folder");
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".bad-1714000000"));
}

TEST_F(LedgerFileTest, NothingIsWrittenWhenTheBadFileCannotBeMoved) {
  // Every name the bad file could take is taken by earlier bad files, which must not be lost.
  put(path, "garbage");
  // Takes the names 1714000000 to 1714000099. The save at 1714000000.9 starts from the first and
  // gives up rather than replace an earlier file, leaving the unreadable ledger where it is.
  for (int i = 0; i < 100; ++i) put(path + ".bad-" + std::to_string(1714000000 + i), "earlier");
  const LedgerFile::Saved saved = LedgerFile::save(path, sample(), 1714000000.9);
  EXPECT_FALSE(saved.ok);
  EXPECT_NE(saved.error.find("cannot move the unreadable"), std::string::npos) << saved.error;
  EXPECT_EQ(content(path), "garbage");
  EXPECT_EQ(content(path + ".bad-1714000000"), "earlier");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

}  // namespace
}  // namespace mox
