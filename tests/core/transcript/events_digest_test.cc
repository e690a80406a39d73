#include "core/transcript/events_digest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../temp_dir.h"
#include "base/files.h"
#include "core/transcript/remote_follow.h"
#include "fixtures.h"

namespace mox::EventsDigest {
namespace {

constexpr std::string_view kHome = "/Users/dev";

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::string event(std::string_view type, const nlohmann::json& fields = nlohmann::json::object()) {
  nlohmann::json e = fields;
  e["type"] = type;
  e["ts"] = "2025-03-01T09:30:00.000Z";
  return e.dump();
}

TEST(EventsDigest, GoldenFixtureHoldsTheOpenRun) {
  const std::string path = test::fixture_path("events_lane.jsonl");
  const auto batch = RemoteFollow::read(path, 0, 1 << 20);
  ASSERT_TRUE(batch.has_value());
  const Digest d = digest(batch->lines, batch->starts, batch->next, batch->full, kHome);
  EXPECT_EQ(joined(d.lines), test::fixture("events_lane.golden"));
  EXPECT_EQ(d.scrubbed, 1);
  const std::string log = test::fixture("events_lane.jsonl");
  EXPECT_EQ(d.next, log.find("{\"v\":2,\"ts\":\"2025-03-01T09:00:18"));
  EXPECT_LT(d.next, batch->next);
}

TEST(EventsDigest, AHeldRunIsEmittedOnceItEnds) {
  ovix::test::TempDir dir;
  const std::string path = dir / "x.events.jsonl";
  std::string log = event("user_message", {{"content", "go"}}) + "\n" +
                    event("assistant_text", {{"delta", "one "}}) + "\n" +
                    event("assistant_text", {{"delta", "two"}}) + "\n";
  ASSERT_TRUE(ovix::files::append_line(path, log));

  auto b = RemoteFollow::read(path, 0, 1 << 20);
  Digest d = digest(b->lines, b->starts, b->next, b->full, "");
  ASSERT_EQ(d.lines.size(), 1u);  // the user message only
  EXPECT_EQ(d.next, b->starts[1]);

  ASSERT_TRUE(ovix::files::append_line(path, event("assistant_text", {{"delta", " three"}}) + "\n" +
                                                 event("turn_complete") + "\n"));
  b = RemoteFollow::read(path, d.next, 1 << 20);
  d = digest(b->lines, b->starts, b->next, b->full, "");
  EXPECT_EQ(joined(d.lines), "{\"t\":\"09:30:00\",\"text\":\"one two three\",\"who\":\"assistant\"}\n");
  EXPECT_EQ(d.next, b->next);
}

TEST(EventsDigest, ARunAtTheBatchStartIsHeldUnlessTheBatchTookItsWholeBudget) {
  const std::vector<std::string> lines = {event("assistant_text", {{"delta", "a"}}),
                                          event("assistant_text", {{"delta", "b"}})};
  // Read again until it ends: the cursor stays where the batch began.
  const Digest held = digest(lines, {100, 150}, 200, false, "");
  EXPECT_EQ(held.next, 100u);
  EXPECT_TRUE(held.lines.empty());
  // A batch that took its whole budget may hold nothing more after it, or the cursor would
  // never move: the run goes out as far as it has come.
  const Digest d = digest(lines, {100, 150}, 200, true, "");
  EXPECT_EQ(d.next, 200u);
  EXPECT_EQ(joined(d.lines), "{\"t\":\"09:30:00\",\"text\":\"ab\",\"who\":\"assistant\"}\n");

  // Without a start for every line there is no cursor to hold at either.
  const std::vector<std::string> two = {event("error", {{"message", "x"}}), lines[0]};
  EXPECT_EQ(digest(two, {100}, 200, false, "").next, 200u);
  // Held when it starts later and fits, whatever the budget.
  EXPECT_EQ(digest(two, {100, 150}, 200, false, "").next, 150u);
  EXPECT_EQ(digest(two, {100, 150}, 200, true, "").next, 150u);
}

// A lane streams a key over three polls of its log; each poll reads from the cursor the last
// one returned. Redacted piece by piece, the key would go out in halves no pattern knows.
TEST(EventsDigest, AKeyStreamedOverThreePollsGoesOutOnceRedacted) {
  ovix::test::TempDir dir;
  const std::string path = dir / "x.events.jsonl";
  const std::string key = "sk-ant-api03-AbCdEfGhIjKlMnOpQrStUvWxYz0123456789";
  const std::vector<std::string> pieces = {"Your key is " + key.substr(0, 16), key.substr(16, 14),
                                           key.substr(30) + " keep it safe."};
  std::uint64_t cursor = 0;
  std::string sent;
  for (std::size_t poll = 0; poll <= pieces.size(); ++poll) {
    const std::string line = poll < pieces.size() ? event("assistant_text", {{"delta", pieces[poll]}})
                                                  : event("turn_complete");
    ASSERT_TRUE(ovix::files::append_line(path, line + "\n"));
    const auto b = RemoteFollow::read(path, cursor, 1 << 20);
    ASSERT_TRUE(b.has_value());
    const Digest d = digest(b->lines, b->starts, b->next, b->full, "");
    sent += joined(d.lines);
    cursor = d.next;
  }
  EXPECT_EQ(sent, "{\"scrubbed\":1,\"t\":\"09:30:00\",\"text\":\"Your key is "
                  "[redacted:anthropic-key] keep it safe.\",\"who\":\"assistant\"}\n");
}

TEST(EventsDigest, ARunThatReachedTheHoldLimitIsEmitted) {
  const std::string big(holdLimit / 2, 'x');
  const std::vector<std::string> lines = {event("user_message", {{"content", "go"}}),
                                          event("assistant_text", {{"delta", big}}),
                                          event("assistant_text", {{"delta", big}})};
  const Digest d = digest(lines, {0, 10, 20}, 30, false, "");
  EXPECT_EQ(d.next, 30u);
  ASSERT_EQ(d.lines.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(d.lines[1])["cut"], holdLimit);

  const std::vector<std::string> short_of = {lines[0], event("assistant_text", {{"delta", std::string(holdLimit - 1, 'y')}})};
  EXPECT_EQ(digest(short_of, {0, 10}, 30, false, "").next, 10u);
}

TEST(EventsDigest, OnlyTheFirstCharactersAreRedacted) {
  const std::string secret = "token=abcdefghijklmnopqrstuvwxyz";
  const std::string text = secret + " " + std::string(20000 - secret.size() * 2 - 2, 'w') + " " + secret;
  const Digest d = digest({event("user_message", {{"content", text}})}, {0}, 1, false, "");
  ASSERT_EQ(d.lines.size(), 1u);
  const auto line = nlohmann::json::parse(d.lines[0]);
  EXPECT_EQ(line["cut"], 20000);
  EXPECT_EQ(line["scrubbed"], 1);  // the second secret lies beyond 16000 characters
  EXPECT_EQ(d.scrubbed, 1);
  EXPECT_EQ(line["text"].get<std::string>().substr(0, 30), "[redacted:high-entropy-secret]");
  EXPECT_EQ(line["text"].get<std::string>().size(), 4000u);

  const std::string within = secret + " " + std::string(4100, 'q');
  const auto l2 = nlohmann::json::parse(digest({event("user_message", {{"content", within}})}, {0}, 1, false, "").lines[0]);
  EXPECT_EQ(l2["cut"], 30 + 1 + 4100);  // the length of the redacted text
}

}  // namespace
}  // namespace mox::EventsDigest
