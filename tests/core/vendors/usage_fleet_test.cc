/*
 * Follows a usage snapshot from the file one machine publishes to the view of a whole fleet. A
 * snapshot is written as JSON, read from each peer through a runner, judged into an entry that
 * holds either the snapshot or an error, merged with the local one into one meter per account, and
 * printed from the resulting document. Most tests build entries from snapshot text directly; the
 * publishing tests use real files in a temporary folder, and the peer test uses a fake fleet with
 * a home folder per host. Times are counted from the fixed kNow, so ages and texts are exact.
 */
#include "core/vendors/usage_fleet.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/json_fields.h"
#include "concurrent_writers.h"
#include "fake_ssh.h"
#include "temp_dir.h"
#include "vendor_times.h"

namespace mox {
namespace {

using UsageWatch::Level;
using UsageWatch::Meter;
using UsageWatch::Row;
using UsageWatch::Snapshot;
using UsageWatch::Window;
using nlohmann::json;

using namespace test_times;

constexpr const char* kNoReading = "no reading yet (that machine's Mox doesn't publish usage)";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// With a limit of 100, the used number is also the percentage: 85 is near and 100 is out.
Row limited(const std::string& provider, double used, std::optional<std::string> account = std::nullopt) {
  return Row{provider, true, std::nullopt, {Window{"5h", used, 100, "%"}}, std::nullopt, account};
}
// Without a limit there is no percentage, so the level stays ok and the meter ranks below one that
// has a limit.
Row amountOnly(const std::string& provider, double used, std::optional<std::string> account = std::nullopt) {
  return Row{provider, true, std::nullopt, {Window{"credits", used, std::nullopt, "usd"}}, std::nullopt,
             account};
}

// Goes through the JSON text, so the snapshot meets the same parsing and checks as an answer from
// a real peer.
json entryOf(const std::string& host, const Snapshot& s, double now = kNow) {
  return UsageWatch::peerEntry(host, s.json().dump(), now);
}

// Two machines' worth of publishing into one path, 300 snapshots each, while a peer's read goes
// on: every read is one whole snapshot, never an empty or a mixed one.
TEST(UsageFleetPublish, ReadersSeeOnlyWholeSnapshotsWhileTwoProcessesPublish) {
  ovix::test::TempDir dir;
  const std::string path = dir / "usage.json";
  // Snapshot `n` of publisher `w`: every row names the snapshot, so a mix of two shows.
  const auto snapshot = [](int w, int n) {
    Snapshot s{std::to_string(w) + "-" + std::to_string(n), "macOS 15", kNow + n, {}};
    for (int i = 0; i < 60; ++i) s.rows.push_back(limited(s.machine, i));
    return s;
  };
  // Text that does not parse, a row count other than 60 or a row named after another snapshot
  // counts as a fault, so a truncated read is caught as well as a mixed one.
  const auto whole = [](std::string_view text) {
    const auto object = ovix::json::parse_object(text);
    const auto read = object ? Snapshot::fromJson(*object) : std::nullopt;
    if (!read || read->rows.size() != 60) return false;
    return std::all_of(read->rows.begin(), read->rows.end(),
                       [&](const Row& row) { return row.provider == read->machine; });
  };
  const ovix::test::RaceOutcome race =
      ovix::test::race_writers(path, [&](int w, int n) { return UsageWatch::publish(snapshot(w, n), path); }, whole);
  EXPECT_TRUE(race.writers_ok);
  // Without at least one read during the race, the zero faults below would prove nothing.
  EXPECT_GT(race.reads, 0);
  EXPECT_EQ(race.faults, 0) << race.first_fault;
  EXPECT_FALSE(race.vanished);
  // Only the published file may remain once both writers are done: one leftover temporary would
  // make this two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(UsageFleetPublish, PrivateFileInPlaceAndNoTemporary) {
  ovix::test::TempDir dir;
  const std::string path = dir / "Library/Caches/Mox/usage.json";
  const Snapshot s{"mac-mini", "macOS 15", kNow, {limited("claude", 85, "acct-1"), Row{"agy", false}}};
  // A leftover temporary file, even a link, is never written through (nor, while it is young
  // enough to be another writer's, removed).
  std::filesystem::create_directories(dir / "Library/Caches/Mox");
  // The link points at a name that does not exist, so writing through it would create "elsewhere",
  // which is checked for below.
  std::filesystem::create_symlink(dir / "elsewhere", path + ".tmp");
  ASSERT_TRUE(UsageWatch::publish(s, path));
  struct stat st {};
  // lstat looks at the path itself; stat would follow a link and report the mode of its target.
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  // The mode is checked in full: only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(std::filesystem::is_symlink(path + ".tmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
  // The two entries are the published file and the old link.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "Library/Caches/Mox"), {}), 2);

  const std::string text = slurp(path);
  // The layout is pinned byte for byte here: an indent of two spaces, a space before each colon,
  // escaped slashes and no line feed at the end.
  EXPECT_EQ(text.substr(0, 4), "{\n  ");
  EXPECT_NE(text.find("\"schema\" : \"mox.usage\\/1\""), std::string::npos) << text;
  EXPECT_NE(text.back(), '\n');
  const auto back = ovix::json::parse_object(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(Snapshot::fromJson(*back), s);

  // A path whose folder cannot be made fails and leaves nothing behind.
  EXPECT_FALSE(UsageWatch::publish(s, path + "/under-a-file.json"));
}

TEST(UsageFleetRead, PeersOverSshGiveEntriesInHostOrder) {
  test::FakeFleet fleet;
  const Snapshot studio{"studio", "macOS 15", kNow - 45 * 60, {limited("claude", 50, "acct-a")}};
  ASSERT_TRUE(UsageWatch::publish(studio, fleet.home("studio") + "/Library/Caches/Mox/usage.json"));
  const Snapshot box{"box", "Debian 12", kNow, {amountOnly("grok", 3)}};
  // This host has the file only at the second place the remote command looks, which shows that the
  // fallback is read.
  ASSERT_TRUE(UsageWatch::publish(box, fleet.home("box") + "/.cache/mox/usage.json"));
  // Asking for the home creates a machine that answers but has published nothing. The host "gone"
  // is never set up, so it cannot be reached at all.
  fleet.home("fresh");
  fleet.write("text", "Library/Caches/Mox/usage.json", "usage: fine\n");
  fleet.write("auth", "Library/Caches/Mox/usage.json", R"({"schema":"mox.auth/1","machine":"a"})");

  const std::vector<std::string> hosts = {"studio", "box", "fresh", "gone", "text", "auth", "-x"};
  const auto runner = fleet.runner();
  const auto entries = UsageWatch::readPeers(
      hosts, kNow, [&](const std::string& h) { return UsageWatch::readPeer(h, runner); });
  ASSERT_EQ(entries.size(), hosts.size());
  // Entries stand at the index of their host, failures included, so the checks below can go by
  // position.
  for (std::size_t i = 0; i < hosts.size(); ++i) EXPECT_EQ(entries[i]["host"], hosts[i]);
  EXPECT_EQ(entries[0]["ok"], true);
  EXPECT_EQ(entries[0]["age_min"], 45);
  EXPECT_EQ(entries[0]["stale"], true);
  EXPECT_EQ(entries[0]["snapshot"], studio.json());
  EXPECT_EQ(entries[1]["age_min"], 0);
  EXPECT_EQ(entries[1]["stale"], false);
  EXPECT_EQ(entries[2]["error"], kNoReading);
  EXPECT_EQ(entries[3]["error"], "unreachable");
  EXPECT_EQ(entries[4]["error"], "unreadable reading");
  EXPECT_EQ(entries[5]["error"], "not a mox.usage/1 reading");
  EXPECT_EQ(entries[6], json({{"host", "-x"}, {"ok", false}, {"error", "unreachable"}}));
  // Seven hosts but six runs: "-x" is refused before anything is started, since ssh would take a
  // leading dash as an option.
  EXPECT_EQ(fleet.runs, 6);

  std::vector<std::string> args;
  UsageWatch::readPeer("h", [&](const std::string&, const std::vector<std::string>& a) {
    args = a;
    return AuthWatch::RunOutput{0, ""};
  });
  // The last argument is the command for the remote shell. Its final echo makes a machine without
  // a file answer with a marker and succeed, which keeps "no reading yet" apart from a failed
  // connection.
  EXPECT_EQ(args.back(),
            "cat \"$HOME/Library/Caches/Mox/usage.json\" 2>/dev/null || cat "
            "\"${XDG_CACHE_HOME:-$HOME/.cache}/mox/usage.json\" 2>/dev/null || echo NO-SNAPSHOT");
}

TEST(UsageFleetRead, AnswersJudged) {
  EXPECT_EQ(UsageWatch::peerEntry("h", std::nullopt, kNow)["error"], "unreachable");
  EXPECT_EQ(UsageWatch::peerEntry("h", "", kNow)["error"], kNoReading);
  // Blank lines and the line ending around the marker are trimmed before it is compared.
  EXPECT_EQ(UsageWatch::peerEntry("h", "\n\nNO-SNAPSHOT\r\n", kNow)["error"], kNoReading);
  EXPECT_EQ(UsageWatch::peerEntry("h", "[]", kNow)["error"], "unreadable reading");
  // The age is rounded to whole minutes, halves away from zero, and only a rounded age above 30 is
  // stale. So 1829 seconds give 30 and are fresh, while 1830 give 30.5, hence 31 and stale. A
  // reading 90 seconds ahead of this clock gives -2 and is not stale.
  struct Case {
    double secondsOld;
    int age;
    bool stale;
  } cases[] = {{30 * 60 + 29, 30, false}, {30 * 60 + 30, 31, true}, {-90, -2, false}};
  for (const auto& c : cases) {
    const auto e = entryOf("h", Snapshot{"m", "os", kNow - c.secondsOld, {}});
    EXPECT_EQ(e["age_min"], c.age) << c.secondsOld;
    EXPECT_EQ(e["stale"], c.stale) << c.secondsOld;
  }
  // The snapshot is written again: unknown keys are gone, the level is derived anew.
  json raw = Snapshot{"m", "os", kNow, {limited("x", 99)}}.json();
  raw["extra"] = 1;
  raw["level"] = "ok";
  const auto e = UsageWatch::peerEntry("h", raw.dump(), kNow);
  EXPECT_FALSE(e["snapshot"].contains("extra"));
  // 99 of 100 is near, whatever level the text claimed.
  EXPECT_EQ(e["snapshot"]["level"], "near");
}

TEST(UsageFleetMerge, OneMeterPerAccount) {
  // Measured without limits locally (rank 2), with a limit on an older peer reading (rank 3).
  const Snapshot local{"mac", "os", kNow,
                       {amountOnly("claude", 5, "acct-a"), limited("codex", 10), limited("grok", 10, "acct-g")}};
  // The limit outweighs the age: this claude reading is ten minutes older than the local one but
  // ranks 3 against 2, so it wins. The grok readings all rank 3, so there the time decides and
  // this one loses.
  const Snapshot older{"studio", "os", kNow - 600,
                       {limited("claude", 40, "acct-a"), limited("codex", 20), limited("grok", 30, "acct-g")}};
  const Snapshot newer{"box", "os", kNow + 60, {limited("grok", 70, "acct-g")}};
  const Snapshot same{"air", "os", kNow + 60, {limited("grok", 90, "acct-g")}};
  // The local rows are met first, then the peers in the order given. A better reading takes the
  // place of the one it beats, so claude stays first although it now comes from studio. Without an
  // account, the machine name becomes part of the identity, which is why both codex rows survive.
  // The unreachable peer adds no meter.
  const auto merged = UsageWatch::meters(
      local, {entryOf("studio", older), entryOf("box", newer), entryOf("air", same),
              UsageWatch::peerEntry("gone", std::nullopt, kNow)});
  std::vector<std::string> got;
  for (const auto& m : merged) got.push_back(m.identity() + "@" + m.machine);
  EXPECT_EQ(got, (std::vector<std::string>{"claude|acct-a@studio", "codex|machine:mac@mac",
                                           "grok|acct-g@box", "codex|machine:studio@studio"}));
  // Equal rank and equal time: the candidate met first stays.
  EXPECT_EQ(merged[2].row.windows[0].used, 70);

  // Unmeasured and without an account is rank 0, so such a reading never displaces a measured one.
  const Meter unaccounted{"codex", std::nullopt, "mac", kNow, Row{"codex", false}};
  EXPECT_EQ(unaccounted.rank(), 0);
  // An empty account is still an account: the identity ends at the bar and does not fall back to
  // the machine.
  const Meter empty{"codex", std::string(), "mac", kNow, amountOnly("codex", 1)};
  EXPECT_EQ(empty.identity(), "codex|");
  EXPECT_EQ(empty.rank(), 2);
}

TEST(UsageFleetDocument, LevelTextAndExitCode) {
  const Snapshot local{"mac-mini", "os", kNow,
                       {limited("claude", 85, "acct-a"), Row{"agy", false, "not installed"}}};
  const Snapshot peer{"studio", "os", kNow - 60, {limited("codex", 100, "acct-c")}};
  // The second entry is an error. It gives no meter, yet it stays in the document's peers and gets
  // its own line in the text.
  const std::vector<json> peers = {entryOf("studio", peer),
                                   UsageWatch::peerEntry("gone", std::nullopt, kNow)};
  const json doc = UsageWatch::fleet(local, peers, kNow);
  EXPECT_EQ(doc["schema"], "mox.usage.fleet/1");
  EXPECT_EQ(doc["at"], "2025-03-04T05:06:07Z");
  // The worst meter decides: local claude at 85% is near, but codex at 100% on the peer makes the
  // fleet out.
  EXPECT_EQ(doc["level"], "out");
  EXPECT_EQ(doc["local"], local.json());
  EXPECT_EQ(doc["peers"], json(peers));
  ASSERT_EQ(doc["meters"].size(), 3u);
  // The time is that of the reading, one minute before the document's own, and absent values are
  // written as null instead of being left out.
  EXPECT_EQ(doc["meters"][2],
            json({{"provider", "codex"}, {"account", "acct-c"}, {"machine", "studio"},
                  {"at", "2025-03-04T05:05:07Z"}, {"measured", true}, {"reason", nullptr},
                  {"level", "out"}, {"windows", json::array({peer.rows[0].windows[0].json()})},
                  {"note", nullptr}}));
  EXPECT_EQ(UsageWatch::humanFleet(doc),
            "AI USAGE \u00b7 FLEET (one meter per account)\n"
            "  CLAUDE \u00b7 mac-mini: 5h 85%\n"
            "  AGY \u00b7 mac-mini: unmeasured \u2014 not installed\n"
            "  CODEX \u00b7 studio: 5h 100%\n"
            "  gone: unreachable");
  // The document read back from its text gives the same level and exit code.
  const auto back = ovix::json::parse_object(doc.dump());
  ASSERT_TRUE(back);
  EXPECT_EQ(UsageWatch::fleetLevel(*back), Level::out);
  EXPECT_EQ(UsageWatch::exitCode(UsageWatch::fleetLevel(*back)), 11);

  // With no meters at all the level is ok; a peer that cannot be reached does not raise it.
  const json none = UsageWatch::fleet(Snapshot{"m", "os", kNow, {}}, {peers[1]}, kNow);
  EXPECT_EQ(none["level"], "ok");
  EXPECT_EQ(UsageWatch::humanFleet(none),
            "AI USAGE \u00b7 FLEET (one meter per account)\n  gone: unreachable");
  // A level word that is unknown, differs in case or is missing reads as ok.
  EXPECT_EQ(UsageWatch::fleetLevel(json{{"level", "OUT"}}), Level::ok);
  EXPECT_EQ(UsageWatch::fleetLevel(json{{"level", "near"}}), Level::near);
  EXPECT_EQ(UsageWatch::fleetLevel(json::object()), Level::ok);
  EXPECT_EQ(UsageWatch::humanFleet(json{{"meters", json::array({json{{"measured", "yes"}}, json::object()})},
                                        {"peers", json::array({json{{"ok", 1}}})}}),
            "AI USAGE \u00b7 FLEET (one meter per account)\n  ?: unmeasured \u2014 no reading\n"
            "  ?: unreadable");
}

TEST(UsageFleetDocument, AbsurdPeerNumbersDoNotBreakTheView) {
  const std::string text = R"({"schema":"mox.usage/1","machine":"odd","at":"2025-03-04T05:06:07Z",
    "providers":[{"provider":"claude","measured":true,"account":"acct-x","windows":[
      {"name":"5h","used":1e300,"limit":1e-300,"unit":"%"},
      {"name":"wk","used":-1e300,"unit":"usd"}]}]})";
  const json entry = UsageWatch::peerEntry("odd", text, kNow);
  ASSERT_EQ(entry["ok"], true);
  const json doc = UsageWatch::fleet(Snapshot{"m", "os", kNow, {}}, {entry}, kNow);
  // 1e300 divided by 1e-300 is beyond a double and becomes infinity, which still compares as out.
  EXPECT_EQ(doc["level"], "out");
  // Both numbers are cut to the bounds of a signed 64-bit integer before printing, since
  // converting a larger double to an integer is undefined.
  EXPECT_EQ(UsageWatch::humanFleet(doc),
            "AI USAGE \u00b7 FLEET (one meter per account)\n"
            "  CLAUDE \u00b7 odd: 5h 9223372036854775807% \u00b7 wk -9223372036854775808 usd");
  // A peer's texts reach the terminal without their control characters.
  const Snapshot evil{"box\x1b[2J", "os", kNow, {Row{"x\ty", false, "gone\r\nfake line"}}};
  const json shown = UsageWatch::fleet(Snapshot{"m", "os", kNow, {}},
                                       {entryOf("b", evil), UsageWatch::peerEntry("h\n", std::nullopt, kNow)}, kNow);
  // Control characters are written as visible escapes, so a line break in a reason cannot start a
  // line of its own. The provider is put in capitals before it is escaped: the other order would
  // turn the "\t" into "\T".
  EXPECT_EQ(UsageWatch::humanFleet(shown),
            "AI USAGE \u00b7 FLEET (one meter per account)\n"
            "  X\\tY \u00b7 box\\x1b[2J: unmeasured \u2014 gone\\r\\nfake line\n"
            "  h\\n: unreachable");
  // A far-off clock gives an age clamped, not overflowed.
  const auto far = UsageWatch::peerEntry(
      "odd", R"({"schema":"mox.usage/1","machine":"m","at":"0001-01-01T00:00:00Z"})", kNow);
  EXPECT_EQ(far["stale"], true);
  EXPECT_GT(far["age_min"].get<int64_t>(), 0);
}

}  // namespace
}  // namespace mox
