#include "rude/holder_exchange.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "base/unix_socket.h"
#include "temp_dir.h"
#include "rude/frame.h"

namespace ovix {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

TEST(ExchangePollTimeout, WholeMillisecondsAtMost200) {
  struct Case {
    std::chrono::nanoseconds left;
    int timeout;
  } cases[] = {
      {600ms, 200}, {200ms, 200}, {199ms + 999us, 199}, {2ms, 2},
      {1999us, 1},  {0ns, 1},     {-5ms, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(exchange_poll_timeout(c.left), c.timeout) << c.left.count();
}

// A connected pair: `client` for the exchange, `holder` for the test's side.
struct Pair {
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    client = fds[0];
    holder = fds[1];
  }
  ~Pair() {
    ::close(client);
    if (holder >= 0) ::close(holder);
  }
  void send(std::uint8_t kind, const std::string& payload) {
    ASSERT_TRUE(send_all(holder, encode_frame(kind, payload).value()));
  }
  int client = -1;
  int holder = -1;
};

TEST(FindRefusal, TheFirstReplyWhoseOpIsRefused) {
  const std::vector<nlohmann::json> replies = {
      {{"op", "accepted"}},
      {{"op", 7}},
      {{"op", "refused"}, {"reason", "first"}},
      {{"op", "refused"}, {"reason", "second"}}};
  ASSERT_NE(find_refusal(replies), nullptr);
  EXPECT_EQ((*find_refusal(replies))["reason"], "first");
  EXPECT_EQ(find_refusal({replies[0], replies[1]}), nullptr);
  EXPECT_EQ(find_refusal({}), nullptr);
}

TEST(Exchange, CollectsEventsAndStopsAtTheFirstReply) {
  Pair pair;
  // What a holder sends on accept: status, kept output, kept events; then a refusal.
  pair.send(kFrameJson, R"({"id":"ab","state":"idle"})");
  pair.send(kFrameOutput, "screen");
  pair.send(kFrameEvent, R"({"type":"a"})");
  pair.send(kFrameEvent, "not json");
  pair.send(kFrameJson, R"({"of":"say","op":"refused","reason":"busy"})");
  // Frames that came in the same read as the reply are still taken.
  pair.send(kFrameEvent, R"({"type":"b"})");

  const auto got = exchange(pair.client, Json{{"op", "say"}, {"text", "hi"}}, 30s);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->events, (std::vector<Json>{{{"type", "a"}}, {{"type", "b"}}}));
  ASSERT_EQ(got->replies.size(), 1u);
  EXPECT_EQ(got->replies[0]["reason"], "busy");

  // The request went out as one 'j' frame.
  char buf[256];
  const ssize_t n = ::read(pair.holder, buf, sizeof buf);
  FrameDecoder decoder;
  const auto frames = decoder_push(decoder, std::string_view(buf, static_cast<std::size_t>(n)));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], (Frame{kFrameJson, R"({"op":"say","text":"hi"})"}));
}

TEST(Exchange, EndsWhenTheHolderCloses) {
  Pair pair;
  pair.send(kFrameEvent, R"({"n":1})");
  ::close(pair.holder);
  pair.holder = -1;
  // Without a request it only listens; the close ends it long before the wait.
  const auto got = exchange(pair.client, std::nullopt, 30s);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->events.size(), 1u);
  EXPECT_TRUE(got->replies.empty());
}

TEST(Exchange, SilenceEndsAtTheDeadline) {
  Pair pair;
  const auto got = exchange(pair.client, Json{{"op", "interrupt"}}, 20ms);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->replies.empty());
}

// A stop rule is asked after a wait that brought nothing too, so it may end a silent exchange
// (a wait for new events that has run its course) long before the exchange's own deadline.
TEST(Exchange, AStopRuleIsAskedWhileNothingComes) {
  Pair pair;
  int asked = 0;
  const auto start = Monotonic::now();
  const auto got = exchange(pair.client, std::nullopt, 30s, Monotonic::now,
                            [&](const HolderReplies&) { return ++asked == 3; });
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(asked, 3);
  EXPECT_LT(Monotonic::now() - start, 20s);
}

TEST(Exchange, AcceptanceOfOneOpAndTheAskToConfirm) {
  const std::vector<Json> replies = {Json::parse(R"({"of":"replay","op":"accepted"})"),
                                     Json::parse(R"({"applies":"next_turn","of":"say","op":"accepted"})")};
  EXPECT_EQ(find_acceptance(replies, "say"), &replies[1]);
  EXPECT_EQ(find_acceptance(replies, "interrupt"), nullptr);
  EXPECT_EQ(confirmed(Json{{"op", "say"}}), Json::parse(R"({"confirm":true,"op":"say"})"));
}

TEST(Exchange, UnwritableRequestIsAWriteFailure) {
  Pair pair;
  ::close(pair.holder);
  pair.holder = -1;
  const auto got = exchange(pair.client, Json{{"op", "say"}}, 20ms);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, kWriteFailed);
}

// The wait is measured on the clock the exchange is given: a silent holder is left as soon as
// that clock says the wait is over, without waiting it out on the real one.
// A clock on which every look is an hour later than the last.
Monotonic::time_point g_fake_now;
Monotonic::time_point hour_per_look() {
  g_fake_now += 1h;
  return g_fake_now;
}

TEST(Exchange, WaitIsMeasuredOnTheGivenClock) {
  Pair pair;
  const auto start = Monotonic::now();
  const auto got = exchange(pair.client, Json{{"op", "interrupt"}}, 30min, hour_per_look);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->replies.empty());
  // On the given clock the half hour is over at the first look; on the real one it would not be.
  EXPECT_LT(Monotonic::now() - start, 20min);
}

// A clock that stands still until the test moves it, and counts the looks at it.
std::atomic<Monotonic::rep> g_moved{0};
std::atomic<int> g_looks{0};
Monotonic::time_point moved_clock() {
  ++g_looks;
  return Monotonic::time_point(Monotonic::duration(g_moved.load()));
}

// A request verb's request that asked to be confirmed and is still undecided is hung up on (the
// exchange shuts down its writing) shortly before the end of the wait, so a holder that comes to
// it later drops it; a decision that arrives after the hang-up is still read. One decided in
// time is never hung up on.
TEST(Exchange, AConfirmedRequestStillUndecidedIsHungUpOnBeforeTheEnd) {
  Pair pair;
  g_moved = 0;
  g_looks = 0;
  std::optional<Result<HolderReplies>> got;
  std::thread verb([&] {
    got = exchange(pair.client, confirmed(Json{{"op", "say"}}), 10s, moved_clock, {}, kHangUpLead);
  });
  // The exchange has set its deadline and begun to listen (two looks at the clock) before the
  // clock moves; until then it stands before the hang-up.
  const auto give_up = Monotonic::now() + 30s;
  while (g_looks < 2 && Monotonic::now() < give_up) std::this_thread::yield();
  EXPECT_FALSE(peer_hung_up(pair.holder));
  g_moved = std::chrono::duration_cast<Monotonic::duration>(10s - kHangUpLead + 1ms).count();
  pollfd p{pair.holder, POLLRDHUP, 0};
  EXPECT_EQ(::poll(&p, 1, 30000), 1);
  EXPECT_TRUE(peer_hung_up(pair.holder));
  pair.send(kFrameJson, R"({"of":"say","op":"accepted"})");
  verb.join();
  ASSERT_TRUE(got && got->ok());
  EXPECT_NE(find_acceptance((*got)->replies, "say"), nullptr);

  Pair decided;
  decided.send(kFrameJson, R"({"of":"say","op":"accepted"})");
  g_moved = 0;
  const auto taken = exchange(decided.client, confirmed(Json{{"op", "say"}}), 10s, moved_clock, {}, kHangUpLead);
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(taken->replies.size(), 1u);
  EXPECT_FALSE(peer_hung_up(decided.holder));
}

TEST(HolderRequest, NoSocketIsNoAnswer) {
  test::TempDir tmp;
  const auto got = holder_request(tmp.path(), "ab12", Json{{"op", "say"}});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, kNoAnswer);
}

}  // namespace
}  // namespace ovix
