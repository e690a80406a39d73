// What the holder says to `codex app-server` and the replies it takes itself: the handshake,
// answer ids, the paging of model/list, and the looks at a line (the running turn, the thread's
// model, a rerouted model, and a page taken only when it answers the page request that waits).
#include "hold/lanes/codex_session.h"

#include <gtest/gtest.h>

#include "hold/lanes/lane_test_support.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

TEST(CodexSession, TheHandshakeStartsOrResumesTheThreadAndAsksForTheFirstPage) {
  AgentLane lane = fixed_lane(Vendor::Codex);
  StdinPipe in(lane);
  lane.model_pages = {Json{{"id", "old"}}};
  codex_handshake(lane);
  EXPECT_EQ(in.take(),
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"clientInfo":{"name":"ovix-hold","title":"ovix","version":"0.1.0"}}})"
            "\n"
            R"({"jsonrpc":"2.0","method":"initialized"})"
            "\n"
            R"({"id":2,"jsonrpc":"2.0","method":"thread/start","params":{"cwd":"/work/proj"}})"
            "\n"
            R"({"id":3,"jsonrpc":"2.0","method":"model/list","params":{}})"
            "\n");
  EXPECT_TRUE(lane.model_pages.empty());
  EXPECT_EQ(lane.awaited_page, 3u);

  ASSERT_EQ(test::refusal(lane_resume_id(lane, "th-7")), std::nullopt);
  codex_handshake(lane);
  EXPECT_NE(in.take().find(R"({"id":2,"jsonrpc":"2.0","method":"thread/resume","params":{"excludeTurns":true,"threadId":"th-7"}})"),
            std::string::npos);
}

TEST(CodexSession, AnswerIds) {
  struct {
    const char* request_id;
    Json id;
  } cases[] = {
      {"17", 17},         {"+17", 17},    {"007", 7},   {"+", "+"},   {"-", "-"},
      {"-1", "-1"},       {"abc", "abc"}, {"1a", "1a"}, {"", ""},     {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", "18446744073709551616"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codex_answer_id(c.request_id), c.id) << c.request_id;
  }
  EXPECT_EQ(codex_answer("17", "accept"),
            (Json{{"id", 17}, {"jsonrpc", "2.0"}, {"result", {{"decision", "accept"}}}}));
}

TEST(CodexSession, PagesAreGatheredUntilTheLastIdOrNoCursor) {
  std::vector<Json> gathered;
  PageStep first = codex_take_page(
      gathered, Json::parse(R"({"id":3,"result":{"data":[{"id":"a"}],"nextCursor":"c"}})"), 3, 22);
  ASSERT_TRUE(first.next_request);
  EXPECT_EQ(*first.next_request, codex_model_list_request(4, "c"));
  EXPECT_FALSE(first.finished);

  // The last page asked for ends the paging whatever its cursor says.
  PageStep last = codex_take_page(
      gathered, Json::parse(R"({"id":22,"result":{"data":[{"id":"b"}],"nextCursor":"d"}})"), 22, 22);
  EXPECT_FALSE(last.next_request);
  ASSERT_TRUE(last.finished && last.finished->ok());
  EXPECT_EQ((*last.finished)->models.size(), 2u);
  EXPECT_TRUE(gathered.empty());

  PageStep failed = codex_take_page(gathered, Json::parse(R"({"id":3,"error":{"code":1,"message":"no"}})"), 3, 22);
  ASSERT_TRUE(failed.finished && !failed.finished->ok());
  EXPECT_EQ(failed.finished->error().message, R"(codex model/list failed: {"code":1,"message":"no"})");
}

TEST(CodexSession, APageIsTakenOnlyForTheRequestThatWaits) {
  AgentLane lane = fixed_lane(Vendor::Codex);
  StdinPipe in(lane);
  std::vector<Json> notes;
  codex_handshake(lane);
  in.take();
  const auto look = [&](const char* line) { return codex_look_at_line(lane, Json::parse(line), notes); };

  EXPECT_TRUE(look(R"({"id":3,"result":{"data":[{"id":"m1"}],"nextCursor":"c2"}})"));
  EXPECT_EQ(in.take(), R"({"id":4,"jsonrpc":"2.0","method":"model/list","params":{"cursor":"c2"}})" "\n");
  // Neither a turn's reply nor a page id asked for before is a page.
  EXPECT_FALSE(look(R"({"id":100,"result":{"data":[{"id":"turn"}],"nextCursor":"x"}})"));
  EXPECT_FALSE(look(R"({"id":3,"result":{"data":[{"id":"stale"}]}})"));
  EXPECT_FALSE(look(R"({"id":5,"result":{"data":[{"id":"early"}]}})"));
  EXPECT_EQ(in.take(), "");
  EXPECT_FALSE(lane.model_list);
  EXPECT_TRUE(look(R"({"id":4,"result":{"data":[{"id":"m2"}]}})"));
  ASSERT_TRUE(lane.model_list);
  ASSERT_EQ(lane.model_list->models.size(), 2u);
  EXPECT_EQ(lane.model_list->models[1].id, "m2");
  EXPECT_FALSE(lane.awaited_page);
  // The list is kept; a late answer to a page no longer waited for changes nothing.
  EXPECT_FALSE(look(R"({"id":4,"error":{"message":"late"}})"));
  EXPECT_FALSE(lane.model_list_error);
}

TEST(CodexSession, TheRunningTurnTheThreadsModelAndReroutes) {
  AgentLane lane = fixed_lane(Vendor::Codex);
  std::vector<Json> notes;
  const auto look = [&](const char* line) { return codex_look_at_line(lane, Json::parse(line), notes); };
  EXPECT_FALSE(look(R"({"method":"turn/started","params":{"turn":{"id":"t-1"}}})"));
  EXPECT_EQ(lane.running_turn_id, "t-1");
  EXPECT_FALSE(look(R"({"method":"turn/completed","params":{}})"));
  EXPECT_EQ(lane.running_turn_id, std::nullopt);
  look(R"({"method":"turn/started","params":{"turn":{"id":5}}})");
  EXPECT_EQ(lane.running_turn_id, std::nullopt);
  // The thread's reply goes on to the adapter, which starts the session from it.
  EXPECT_FALSE(look(R"({"id":2,"result":{"thread":{"id":"th"},"model":"gpt-5"}})"));
  EXPECT_EQ(lane.reported_model, "gpt-5");
  look(R"({"method":"model/rerouted","params":{"fromModel":"a","toModel":"b","turnId":"t"}})");
  EXPECT_EQ(notes, (std::vector<Json>{{{"type", "model_rerouted"}, {"from", "a"}, {"to", "b"},
                                       {"reason", nullptr}, {"turn_id", "t"}}}));
}

}  // namespace
}  // namespace ovix::test
