/*
 * Follows sign-in snapshots from other machines to the texts shown to the user. A reader fetches
 * each peer's snapshot as text over ssh, and that text, or its absence, becomes a JSON entry
 * holding either the snapshot or an error. Entries and the local snapshot are then merged into
 * rows ordered by severity, from which a one-line pill is made, or into a fleet document that is
 * printed as a report. A fake ssh stands in for the network, and the time is passed in as kNow, so
 * ages and days left are the same on each run.
 */
#include "core/vendors/auth_fleet.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/json_fields.h"
#include "fake_ssh.h"
#include "vendor_times.h"

namespace mox {
namespace {

using AuthWatch::FleetRow;
using AuthWatch::Level;
using AuthWatch::Provider;
using AuthWatch::Snapshot;
using nlohmann::json;

using namespace test_times;

// Tells a machine that answered without a snapshot from one that couldn't be reached, which reads
// "unreachable".
constexpr const char* kNoSnapshot = "no snapshot yet (that machine's Mox doesn't publish one)";

// The severity follows from the days left: in these tests 30 comes out as ok and 1.5 or 0.3 as
// urgent.
Provider claudeWithDays(double days) {
  return Provider::make("claude", true, kNow + days * kDay, kNow, "claude auth status",
                        "claude auth login");
}
Provider grokSignedOut() {
  return Provider::make("grok", false, std::nullopt, kNow, "~/.grok/auth.json",
                        "grok login --device-auth");
}
// Has no deadline, so its severity rests on the time since the last renewal, given here as days
// before kNow.
Provider codexIdle(double days) {
  return Provider::make("codex", true, std::nullopt, kNow, "~/.codex/auth.json",
                        "codex login --device-auth", AuthWatch::iso(kNow - days * kDay));
}

// The entry of a peer that could not be reached.
json FleetPeersEntry(const std::string& host) { return AuthWatch::peerEntry(host, std::nullopt, kNow); }

// A peer entry as a read of `snapshot` gives it.
json entryOf(const std::string& host, const Snapshot& snapshot, double now = kNow) {
  // Goes through the serialised text, so tests that use this also cover writing a snapshot and
  // parsing it back.
  return AuthWatch::peerEntry(host, snapshot.data(), now);
}

// Each host stands for one outcome of a read: published in the macOS cache folder, published in
// the XDG one, nothing published, no such machine, bytes that aren't JSON, JSON of another schema,
// and a failing ssh that still printed a snapshot. The last two names must be refused before ssh
// is started.
TEST(AuthFleetRead, PeersOverSshGiveEntriesInHostOrder) {
  test::FakeFleet fleet;
  const Snapshot work{"work-mini", kNow - 3 * kHour, {claudeWithDays(0.3)}};
  ASSERT_TRUE(AuthWatch::publish(work, fleet.home("work-mini") + "/Library/Caches/Mox/auth.json"));
  // A machine that publishes where other systems keep caches.
  const Snapshot xdg{"build-box", kNow, {codexIdle(3)}};
  fleet.write("build-box", ".cache/mox/auth.json", xdg.data());
  fleet.home("fresh");  // reachable, publishes nothing
  fleet.write("garbage", "Library/Caches/Mox/auth.json", "Logged in? \001\377");
  fleet.write("usage", "Library/Caches/Mox/auth.json", R"({"schema":"mox.usage/1"})");
  // ssh failing after printing a snapshot: what was printed is judged.
  fleet.write("flaky", "Library/Caches/Mox/auth.json", work.data());
  fleet.exitWith("flaky", 1);

  const std::vector<std::string> hosts = {"work-mini", "build-box", "fresh", "gone", "garbage",
                                          "usage",     "flaky",     "-oProxyCommand=touch x", ""};
  // Peers are read concurrently, so the fake runner must cope with calls from several threads at
  // once.
  const auto runner = fleet.runner();
  const auto entries = AuthWatch::readPeers(
      hosts, kNow, [&](const std::string& h) { return AuthWatch::readPeer(h, runner); });
  ASSERT_EQ(entries.size(), hosts.size());
  // Refused and unreachable hosts keep their places too, so entries can be matched to hosts by
  // index.
  for (std::size_t i = 0; i < hosts.size(); ++i) EXPECT_EQ(entries[i]["host"], hosts[i]);

  EXPECT_EQ(entries[0]["ok"], true);
  EXPECT_EQ(entries[0]["snapshot"], work.json());
  EXPECT_EQ(entries[0]["stale_h"], 3.0);
  EXPECT_EQ(entries[1]["ok"], true);
  EXPECT_EQ(entries[1]["snapshot"]["machine"], "build-box");
  // The snapshot was made at kNow, so its age is zero and no staleness is reported.
  EXPECT_TRUE(entries[1]["stale_h"].is_null());
  EXPECT_EQ(entries[2]["error"], kNoSnapshot);
  EXPECT_EQ(entries[3]["error"], "unreachable");
  EXPECT_EQ(entries[4]["error"], "unreadable snapshot");
  EXPECT_EQ(entries[5]["error"], "not a mox.auth/1 snapshot");
  EXPECT_EQ(entries[6]["ok"], true);
  // Compares the whole entry, which shows that a failed one carries no snapshot or staleness
  // member.
  EXPECT_EQ(entries[7], json({{"host", hosts[7]}, {"ok", false}, {"error", "unreachable"}}));
  EXPECT_EQ(entries[8]["error"], "unreachable");
  // The two host names ssh would take for options never reached it.
  EXPECT_EQ(fleet.runs, 7);
  for (const auto& e : entries) EXPECT_EQ(e["ok"], !e.contains("error"));
}

// Pins the exact argument list. BatchMode stops ssh from asking for a password, which nobody could
// answer here, -n keeps it off standard input, and ConnectTimeout limits the wait for a dead host
// to four seconds. The host comes after the options and before the remote command.
TEST(AuthFleetRead, ReadPeerPassesTheFixedCommand) {
  std::vector<std::string> seen;
  std::string program;
  const AuthWatch::Runner canned = [&](const std::string& path, const std::vector<std::string>& args) {
    program = path;
    seen = args;
    // 255 is the status ssh uses for its own errors. With nothing but white space printed, that is
    // a failed connection; a non-zero exit with real output is judged by the output, as for
    // "flaky" above.
    return AuthWatch::RunOutput{255, " \n"};
  };
  EXPECT_EQ(AuthWatch::readPeer("mac-mini", canned), std::nullopt);
  EXPECT_EQ(program, "/usr/bin/ssh");
  EXPECT_EQ(seen, (std::vector<std::string>{"-n", "-o", "BatchMode=yes", "-o", "ConnectTimeout=4",
                                            "mac-mini", std::string(AuthWatch::remoteRead)}));
  // The chain tries the macOS cache folder, then the XDG one, and finally prints a marker. Because
  // of that last echo a machine without a snapshot still exits 0 with some output, which keeps it
  // apart from a connection that failed.
  EXPECT_EQ(AuthWatch::remoteRead,
            "cat \"$HOME/Library/Caches/Mox/auth.json\" 2>/dev/null || cat "
            "\"${XDG_CACHE_HOME:-$HOME/.cache}/mox/auth.json\" 2>/dev/null || echo NO-SNAPSHOT");
  // Exit 0 with nothing printed is an answer (no snapshot), not a failure to connect.
  const AuthWatch::Runner silent = [](const std::string&, const std::vector<std::string>&) {
    return AuthWatch::RunOutput{0, ""};
  };
  EXPECT_EQ(AuthWatch::readPeer("mac-mini", silent), "");
  EXPECT_EQ(AuthWatch::peerEntry("m", "", kNow)["error"], kNoSnapshot);
  // Stray line ends around the marker must not turn it into an unreadable snapshot.
  EXPECT_EQ(AuthWatch::peerEntry("m", "\r\nNO-SNAPSHOT\n", kNow)["error"], kNoSnapshot);
  // Valid JSON isn't enough: an array is unreadable, while an object without the schema gets the
  // more specific error below.
  EXPECT_EQ(AuthWatch::peerEntry("m", "[1,2]", kNow)["error"], "unreadable snapshot");
  EXPECT_EQ(AuthWatch::peerEntry("m", "{}", kNow)["error"], "not a mox.auth/1 snapshot");
}

// The age is judged in tenths of an hour: 2.04 becomes 2.0, which isn't above two and gives null,
// while 2.06 becomes 2.1 and is reported. A snapshot dated in the future, as with -5, isn't stale.
TEST(AuthFleetRead, StaleHoursAboveTwoOnly) {
  struct Case {
    double hoursOld;
    json want;
  } cases[] = {{2.04, nullptr}, {2.06, 2.1}, {0, nullptr}, {-5, nullptr}, {48, 48.0}};
  for (const auto& c : cases) {
    // Rounding puts the time on a whole second, free of noise from the multiplication: 2.06 hours
    // is 7416 seconds.
    const Snapshot s{"m", std::round(kNow - c.hoursOld * kHour), {}};
    EXPECT_EQ(entryOf("m", s)["stale_h"], c.want) << c.hoursOld;
  }
  // An "at" that does not read leaves the entry fresh, and the peer's own members stay.
  const auto e = AuthWatch::peerEntry("m", R"({"schema":"mox.auth/1","at":"soon","extra":[1]})", kNow);
  EXPECT_EQ(e["ok"], true);
  EXPECT_TRUE(e["stale_h"].is_null());
  EXPECT_EQ(e["snapshot"]["extra"], json::array({1}));
}

TEST(AuthFleetRead, PeersAreReadAtTheSameTime) {
  EXPECT_TRUE(AuthWatch::readPeers({}, kNow, [](const std::string&) -> std::optional<std::string> {
                ADD_FAILURE() << "no host, no read";
                return std::nullopt;
              }).empty());

  // Every reader waits until all of them have started: read one after another, none would.
  constexpr int kHosts = 16;
  // Guards the counter, which the reader threads share. The wait below releases it, so the other
  // readers can get in and count themselves.
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  std::vector<std::string> hosts;
  for (int i = 0; i < kHosts; ++i) hosts.push_back("h" + std::to_string(i));
  const auto entries = AuthWatch::readPeers(hosts, kNow, [&](const std::string& h) {
    std::unique_lock<std::mutex> held(m);
    ++started;
    cv.notify_all();
    // The limit turns too little concurrency into failed entries instead of a hang. With eight
    // threads, say, the first eight readers would give up after 30 seconds and return nothing.
    const bool all = cv.wait_for(held, std::chrono::seconds(30), [&] { return started == kHosts; });
    // The last host answers first; order must not follow.
    return all ? std::optional<std::string>(Snapshot{h, kNow, {}}.data()) : std::nullopt;
  });
  ASSERT_EQ(entries.size(), hosts.size());
  for (int i = 0; i < kHosts; ++i) {
    EXPECT_EQ(entries[i]["ok"], true) << i;
    // Each snapshot names the host it was read for, so an entry stored at the wrong index shows up
    // here.
    EXPECT_EQ(entries[i]["snapshot"]["machine"], hosts[i]);
  }
}

// Expects signed out first, then urgent, and the claude with 30 days left at the end. Rows from
// different machines are mixed, since severity outranks the machine. The unreachable peer adds no
// row.
TEST(AuthFleetRows, SeverityOrderAndPill) {
  const Snapshot local{"mac-mini", kNow, {claudeWithDays(30), codexIdle(23.4)}};
  const Snapshot peer{"work-mini", kNow, {grokSignedOut(), claudeWithDays(0.3)}};
  json noMachine = Snapshot{"", kNow, {claudeWithDays(5)}}.json();
  // Without a machine name the row falls back to the host the entry was read from, here "studio".
  noMachine.erase("machine");
  json brokenProviders = Snapshot{"junk", kNow, {}}.json();
  // One provider lacks its level and the other its id. Neither can make a row, but the entry as a
  // whole stays valid.
  brokenProviders["providers"] = json::array({json{{"id", "claude"}}, json{{"level", "soon"}}});
  const std::vector<json> peers = {
      entryOf("work", peer),
      AuthWatch::peerEntry("studio", noMachine.dump(), kNow),
      AuthWatch::peerEntry("junk", brokenProviders.dump(), kNow),
      AuthWatch::peerEntry("gone", std::nullopt, kNow),
  };
  const auto rows = AuthWatch::rows(local, peers);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& r : rows) got.emplace_back(r.machine, r.provider.id);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"work-mini", "grok"},
                                                                   {"work-mini", "claude"},
                                                                   {"mac-mini", "codex"},
                                                                   {"studio", "claude"},
                                                                   {"mac-mini", "claude"}}));
  EXPECT_TRUE(rows.back().local);
  EXPECT_FALSE(rows.front().local);

  const auto p = AuthWatch::pill(rows);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->first, "GROK \u00b7 WORK MINI \u00b7 SIGNED OUT");
  EXPECT_EQ(p->second, Level::signedOut);

  // Without the signed-out row, the urgent claude is the pill, in hours.
  const auto urgent = AuthWatch::rows(local, {entryOf("work", Snapshot{"work-mini", kNow, {claudeWithDays(0.3)}})});
  // 0.3 days is 7.2 hours, cut to 7.
  EXPECT_EQ(AuthWatch::pill(urgent)->first, "CLAUDE \u00b7 WORK MINI \u00b7 7 H");
  EXPECT_EQ(AuthWatch::pill(urgent)->second, Level::urgent);

  const Provider unknown = Provider::make("claude", std::nullopt, std::nullopt, kNow, "s", "f");
  // Neither an ok nor an unknown tool is worth a pill, so the result is empty although there are
  // rows.
  EXPECT_FALSE(AuthWatch::pill(AuthWatch::rows(Snapshot{"m", kNow, {claudeWithDays(30), unknown}}, {})));
}

TEST(AuthFleetRows, PillTails) {
  // Overwrites the computed values, which allows pairs that the deadline alone wouldn't give, such
  // as a level of soon with no number of days.
  auto withDays = [](std::optional<double> days, Level level) {
    Provider p = claudeWithDays(1);
    p.daysLeft = days;
    p.level = level;
    return p;
  };
  struct Case {
    Provider provider;
    const char* tail;
  } cases[] = {
      {withDays(0.02, Level::urgent), "0 H"},
      {withDays(-0.0, Level::urgent), "0 H"},
      {withDays(0.3, Level::urgent), "7 H"},
      {withDays(1.99, Level::urgent), "1 D"},
      {withDays(std::nullopt, Level::soon), "?"},
      {withDays(-3, Level::expired), "EXPIRED"},
      {grokSignedOut(), "SIGNED OUT"},
      {Provider::make("grok", true, std::nullopt, kNow, "s", "f", AuthWatch::iso(kNow - 12.7 * kDay)),
       "UNUSED 12 D"},
      // A peer's absurd numbers are clamped, never overflowed.
      {withDays(1e300, Level::soon), "9223372036854775807 D"},
      {withDays(-1e300, Level::urgent), "0 H"},
  };
  // Expired and signed out replace the number altogether. Otherwise less than a day is shown in
  // hours and the rest in days, both cut: 0.02 days is 0.48 hours, so "0 H", and 1.99 days is "1
  // D". Without days left the idle time is used, and without that a question mark.
  for (const auto& c : cases) {
    const std::string text = AuthWatch::pillText(FleetRow{"Mac-Mini", false, c.provider, std::nullopt});
    const std::string id = c.provider.id == "grok" ? "GROK" : "CLAUDE";
    EXPECT_EQ(text, id + " \u00b7 MAC MINI \u00b7 " + c.tail);
  }
}

// The prefix matches regardless of case and is removed before dashes become spaces and letters
// capitals. A name that doesn't start with it is kept whole.
TEST(AuthFleetRows, DisplayMachineAndHostPrefix) {
  EXPECT_EQ(AuthWatch::displayMachine("Mac-Mini", ""), "MAC MINI");
  EXPECT_EQ(AuthWatch::displayMachine("Home-Mac-Mini", "home-"), "MAC MINI");
  EXPECT_EQ(AuthWatch::displayMachine("studio", "home-"), "STUDIO");
  EXPECT_EQ(AuthWatch::hostPrefix(), "");
  EXPECT_EQ(AuthWatch::displayMachine("Home-Mac-Mini"), "HOME MAC MINI");
  AuthWatch::setHostPrefix("home-");
  EXPECT_EQ(AuthWatch::displayMachine("Home-Mac-Mini"), "MAC MINI");
  // The prefix is shared by the whole process. Left set, it would break the check for an empty
  // prefix above when the tests are repeated in one run.
  AuthWatch::setHostPrefix("");
}

TEST(AuthFleetReport, HumanAndHumanFleet) {
  Provider grok = Provider::make("grok", true, std::nullopt, kNow, "~/.grok/auth.json",
                                 "grok login --device-auth", "2025-02-20T05:06:07Z");
  const Provider unknown = Provider::make("agy", std::nullopt, std::nullopt, kNow, "s", "agy");
  const Provider bare = Provider::make("claude", true, std::nullopt, kNow, "s", "claude auth login");
  const Snapshot local{"mac-mini", kNow, {claudeWithDays(1.5), grok, unknown, bare}};
  // The header takes the worst level of the listed tools, and neither unknown nor ok hides the
  // urgent one. The last claude has a fix command too, but an ok line doesn't print it. Dates are
  // cut to the day: 1.5 days after 4 March 05:06 is still 5 March.
  EXPECT_EQ(AuthWatch::human(local.json()),
            "mac-mini \u00b7 URGENT\n"
            "  claude  urgent     until 2025-03-05 (1.5 d)   fix: claude auth login\n"
            "  grok    soon       renews itself, last 2025-02-20 (unused 12 d)   fix: grok login "
            "--device-auth\n"
            "  agy     unknown    no deadline reported   fix: agy\n"
            "  claude  ok         no deadline reported");
  EXPECT_EQ(AuthWatch::human(Snapshot{"m", kNow, {claudeWithDays(30)}}.json(), 3.5),
            "m \u00b7 OK  (stale 3.5 h)\n  claude  ok         until 2025-04-03 (30.0 d)");
  // A snapshot without a provider list still gives its header line.
  EXPECT_EQ(AuthWatch::human(json{{"machine", "m"}, {"worst", "signed-out"}}, 12.0),
            "m \u00b7 SIGNED-OUT  (stale 12.0 h)");

  const Snapshot peer{"work-mini", kNow - 3 * kHour, {}};
  const json doc = AuthWatch::fleet(Snapshot{"mac-mini", kNow, {}},
                                    {entryOf("work", peer), AuthWatch::peerEntry("gone", std::nullopt, kNow)},
                                    kNow);
  EXPECT_EQ(doc["schema"], "mox.auth.fleet/1");
  EXPECT_EQ(doc["at"], "2025-03-04T05:06:07Z");
  EXPECT_EQ(doc["local"]["machine"], "mac-mini");
  // The local machine comes first, then the peers in their given order. A peer that failed has no
  // snapshot to name it, so its line shows the host and the error.
  EXPECT_EQ(AuthWatch::humanFleet(doc),
            "mac-mini \u00b7 OK\nwork-mini \u00b7 OK  (stale 3.0 h)\ngone \u00b7 unreachable");
  // Missing members become question marks. As with providers, one element that isn't an object
  // voids the whole peer list, so the next case prints just the local line; an ok entry without a
  // snapshot still gets a line of its own.
  EXPECT_EQ(AuthWatch::humanFleet(json::object()), "? \u00b7 ?");
  EXPECT_EQ(AuthWatch::humanFleet(json{{"peers", json::array({json{{"ok", true}}, 3})}}), "? \u00b7 ?");
  EXPECT_EQ(AuthWatch::humanFleet(json{{"peers", json::array({json{{"ok", true}}})}}),
            "? \u00b7 ?\n? \u00b7 ?");
}

TEST(AuthFleetReport, AbsurdPeerNumbersDoNotBreakTheView) {
  const json peer = json::parse(R"({"schema":"mox.auth/1","machine":"odd","at":"2025-03-04T05:06:07Z",
    "worst":"soon","providers":[
      {"id":"claude","level":"soon","deadline":"2025-03-04T05:06:07Z","days_left":1e300,"fix":"x"},
      {"id":"grok","level":"soon","renewed_at":"2025-01-01","idle_days":-1e300,"fix":"y"},
      {"id":"codex","level":"soon","renewed_at":"x","idle_days":1e300,"signed_in":true,"fix":"z"},
      {"id":"agy","level":"nope"}, 7]})");
  const json entry = AuthWatch::peerEntry("odd", peer.dump(), kNow);
  EXPECT_EQ(entry["ok"], true);
  // A list of providers with a non-object element counts as no list.
  EXPECT_TRUE(AuthWatch::rows(Snapshot{"m", kNow, {}}, {entry}).empty());
  json fixed = peer;
  // Removes the bare 7. Of the four objects left, "agy" has a level that doesn't exist and is
  // dropped, which leaves three rows.
  fixed["providers"].erase(4);
  const auto rows = AuthWatch::rows(Snapshot{"m", kNow, {}},
                                    {AuthWatch::peerEntry("odd", fixed.dump(), kNow)});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(AuthWatch::pill(rows)->first, "CLAUDE \u00b7 ODD \u00b7 9223372036854775807 D");
  const std::string text = AuthWatch::human(fixed);
  // The report prints days left as a floating-point number, so 1e300 stays in exponent form, while
  // idle days are converted to an integer and stop at its maximum.
  EXPECT_NE(text.find("(1e+300 d)"), std::string::npos) << text;
  EXPECT_NE(text.find("(unused 9223372036854775807 d)"), std::string::npos) << text;
}

TEST(AuthFleetReport, PeerTextsReachTheTerminalWithoutControls) {
  // Escape, "]0;" and the bell character form the sequence that sets a terminal's window title. It
  // must come out as visible text.
  json peer = Snapshot{"evil\x1b]0;owned\x07", kNow, {grokSignedOut()}}.json();
  // Printed raw, the line break would make the rest look like a separate line of the report.
  peer["providers"][0]["fix"] = "grok login\nRUN rm -rf ~";
  // Dumping writes the control characters as JSON escapes and parsing restores them, so the
  // document holds the raw bytes and the replacement has to happen when it is printed.
  const json doc = AuthWatch::fleet(Snapshot{"m", kNow, {}},
                                    {AuthWatch::peerEntry("p", peer.dump(), kNow),
                                     FleetPeersEntry("bad\rhost")},
                                    kNow);
  EXPECT_EQ(AuthWatch::humanFleet(doc),
            "m \u00b7 OK\n"
            "evil\\x1b]0;owned\\x07 \u00b7 SIGNED-OUT\n"
            "  grok    signed-out no deadline reported   fix: grok login\\nRUN rm -rf ~\n"
            "bad\\rhost \u00b7 unreachable");
}

}  // namespace
}  // namespace mox
