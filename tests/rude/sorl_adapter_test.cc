/*
 * Feeds JSON lines to an adapter with a fixed clock and checks what it returns and what it
 * remembers. The main test walks tables of steps, keeping one adapter per table, because session
 * id, lane state, pending request and drop count carry over from line to line, so the order of
 * steps matters. Small builders make the common lines, and the expectations run after each step,
 * including those that return nothing. The other tests cover a prompt through to its written lane
 * line, and how an initial session id is built from time and process id.
 */
#include "rude/sorl_adapter.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace ovix {
namespace {

using Json = nlohmann::json;

// The fixed clock's time as text: 951782400 seconds is midnight UTC on 29 February 2000, and
// 5000000 nanoseconds give the .005.
constexpr char kNow[] = "2000-02-29T00:00:00.005Z";
constexpr char kInitial[] = "ovix-init";

// With the id and the clock both passed in, a line that has to be stamped on arrival gives the
// same ts and session id on each run.
SorlAdapter fixed_adapter() {
  return SorlAdapter(kInitial, [] { return WallTime{951782400, 5000000}; });
}

// One line fed to the adapter, and what must hold after it.
struct Step {
  std::string line;
  bool item;                            // one item returned (else none)
  std::string ts;                       // the item's ts
  std::string session;                  // the item's session id and the adapter's after it
  // Checked even when the line returns no item, so a skipped line has to repeat the previous
  // step's state.
  LaneState state;
  std::optional<std::string> pending;   // the adapter's pending request after it
  // A running total since the start of the sequence, not a count for this line.
  std::uint64_t dropped;
};

// Steps share one adapter, so inserting or moving one can change what later steps must expect.
struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

// One-letter names keep the step tables narrow; B is the state while a prompt waits for its
// answer.
const LaneState W = LaneState::Working;
const LaneState B = LaneState::Waiting;
const LaneState I = LaneState::Idle;
const LaneState X = LaneState::Exited;

// The head holds the envelope fields and must end with a comma, since the type key follows it
// directly. A decoded user message puts the lane in Working.
std::string msg(const std::string& head) {
  return "{" + head + R"("type":"user_message","content":"hi"})";
}
// The j delimiter is needed because the pattern's text contains a parenthesis followed by a quote,
// which would end a plain raw string early.
std::string prompt(const std::string& id) {
  return R"({"v":2,"ts":"T","type":"permission_prompt","id":")" + id +
         R"j(","proposed_pattern":"Bash(ls:*)"})j";
}
// Leads to Idle when nothing is pending; with a prompt open the lane stays Waiting.
const std::string kTurnDone =
    R"({"v":2,"ts":"T","type":"turn_complete","stop":"end_turn","usage":[0,0,0,0,0]})";

TEST(SorlAdapterTest, StateAndPendingRequestOverSequencesOfLines) {
  // Some rows are easy to misread. One bad envelope field discards the whole envelope: a numeric
  // ts also loses session id X. An undecodable line leaves the session id alone, so S9 is not
  // adopted. A response clears the pending request even when its id differs, as "other" does for
  // p2. An error exits but keeps p5 pending, and later text returns the lane to Working with p5
  // still there. A vertical tab counts as a dropped line, while the other whitespace shown is
  // skipped uncounted.
  const Sequence sequences[] = {
      {"full records keep their stamp and carry the session id",
       {
           {msg(R"("v":2,"ts":"T1","session_id":"S1",)"), true, "T1", "S1", W, {}, 0},
           {msg(R"("v":2,"ts":"T2",)"), true, "T2", "S1", W, {}, 0},
           {msg(R"("v":2,)"), true, "", "S1", W, {}, 0},
           {msg(R"("v":7,"ts":"T3","session_id":"",)"), true, "T3", "S1", W, {}, 0},
           {kTurnDone, true, "T", "S1", I, {}, 0},
           {msg(R"("v":2,"ts":"T4","session_id":"S2",)"), true, "T4", "S2", W, {}, 0},
       }},
      {"lines without a usable envelope are stamped now with the lane's id",
       {
           {msg(R"("ts":"T","session_id":"X",)"), true, kNow, kInitial, W, {}, 0},
           {msg(R"("v":0,"ts":"T","session_id":"X",)"), true, kNow, kInitial, W, {}, 0},
           {msg(R"("v":"2","ts":"T","session_id":"X",)"), true, kNow, kInitial, W, {}, 0},
           {msg(R"("v":2,"ts":5,"session_id":"X",)"), true, kNow, kInitial, W, {}, 0},
           {msg(R"("v":2,"v":2,"session_id":"X",)"), true, kNow, kInitial, W, {}, 0},
           {msg(R"("v":2,"session_id":null,)"), true, kNow, kInitial, W, {}, 0},
       }},
      {"blank lines are skipped and unreadable ones only counted",
       {
           {prompt("p1"), true, "T", kInitial, B, "p1", 0},
           {"", false, "", kInitial, B, "p1", 0},
           {"  \f \t\r\n", false, "", kInitial, B, "p1", 0},
           {"\v", false, "", kInitial, B, "p1", 1},
           {R"({"v":2,"type":"nope"})", false, "", kInitial, B, "p1", 2},
           {R"({"v":2,"type":"error","message":"m"} trailing)", false, "", kInitial, B, "p1", 3},
           {R"({"v":2,"session_id":"S9","type":"user_message"})", false, "", kInitial, B, "p1", 4},
           {"not json", false, "", kInitial, B, "p1", 5},
           {R"({"v":2,"type":"user_message","content":"a","content":"a"})", false, "", kInitial,
            B, "p1", 6},
       }},
      {"prompts wait until an answer, an approval or a denial",
       {
           {prompt("p1"), true, "T", kInitial, B, "p1", 0},
           {kTurnDone, true, "T", kInitial, B, "p1", 0},
           {prompt("p2"), true, "T", kInitial, B, "p2", 0},
           {R"({"v":2,"ts":"T","type":"permission_prompt_response","id":"other","response":"deny"})",
            true, "T", kInitial, W, {}, 0},
           {kTurnDone, true, "T", kInitial, I, {}, 0},
           {R"({"v":2,"ts":"T","type":"tool_call_proposed","in_scope":true,"tier":"shell",)"
            R"("call":{"id":"c","name":"Bash","args":{}}})",
            true, "T", kInitial, W, {}, 0},
           {prompt("p3"), true, "T", kInitial, B, "p3", 0},
           {R"({"v":2,"ts":"T","type":"tool_call_approved","id":"c"})", true, "T", kInitial, W, {},
            0},
           {prompt("p4"), true, "T", kInitial, B, "p4", 0},
           {R"({"v":2,"ts":"T","type":"tool_call_denied","id":"c","reason":"r"})", true, "T",
            kInitial, W, {}, 0},
       }},
      {"the session's end and errors exit; other variants change nothing",
       {
           {R"({"v":2,"ts":"T","type":"session_end","stop":"stop","total_turns":1,)"
            R"("total_usage":[0,0,0,0,0]})",
            true, "T", kInitial, X, {}, 0},
           {R"({"v":2,"ts":"T","type":"context_notice","percent":5,"threshold":80})", true, "T",
            kInitial, X, {}, 0},
           {R"({"v":2,"ts":"T","type":"assistant_thinking","delta":"x"})", true, "T", kInitial,
            W, {}, 0},
           {prompt("p5"), true, "T", kInitial, B, "p5", 0},
           {R"({"v":2,"ts":"T","type":"tool_result","id":"c","duration_ms":3,)"
            R"("output":{"content":"","is_error":false}})",
            true, "T", kInitial, B, "p5", 0},
           {R"({"v":2,"ts":"T","type":"error","message":"boom"})", true, "T", kInitial, X, "p5",
            0},
           {R"({"v":2,"ts":"T","type":"assistant_text","delta":"back"})", true, "T", kInitial, W,
            "p5", 0},
       }},
  };

  for (const Sequence& seq : sequences) {
    SorlAdapter adapter = fixed_adapter();
    EXPECT_EQ(adapter.state(), LaneState::Idle);
    for (std::size_t i = 0; i < seq.steps.size(); ++i) {
      const Step& s = seq.steps[i];
      SCOPED_TRACE(std::string(seq.name) + ", line " + std::to_string(i + 1) + ": " + s.line);
      const std::vector<LaneEvent> items = sorl_decode_line(adapter, s.line);
      // Fatal on a mismatch, because items[0] is read next.
      ASSERT_EQ(items.size(), s.item ? 1u : 0u);
      if (s.item) {
        const LaneEvent& item = items[0];
        EXPECT_EQ(item.source, Vendor::Sorl);
        // Holds for input lines with v 7, v 0 or no v at all: the item carries version 2
        // regardless.
        EXPECT_EQ(item.record.v, 2u);
        EXPECT_EQ(item.record.ts, s.ts);
        EXPECT_EQ(item.record.session_id, s.session);
        // The item has a pending prompt exactly when its own event is one; the adapter's pending
        // request, checked below, can outlive that item by several lines.
        EXPECT_EQ(item.pending.has_value(),
                  std::holds_alternative<agent::PermissionPrompt>(item.record.event));
      }
      EXPECT_EQ(adapter.vendor_session_id(), s.session);
      EXPECT_EQ(adapter.state(), s.state);
      EXPECT_EQ(adapter.activity(), static_cast<std::uint8_t>(s.state));
      EXPECT_EQ(adapter.pending_request(), s.pending);
      EXPECT_EQ(adapter.dropped_count(), s.dropped);
    }
  }
}

// The input carries its own seq and source to show that neither reaches the written line: 99 gives
// way to the 4 passed in, and "other" to "sorl".
TEST(SorlAdapterTest, PermissionPromptCarriesItsPendingRequest) {
  SorlAdapter adapter = fixed_adapter();
  const auto items = adapter.decode_line(
      R"({"v":2,"ts":"T","session_id":"S","type":"permission_prompt","id":"p1",)"
      R"j("proposed_pattern":"Bash(git:*)","seq":99,"source":"other"})j");
  ASSERT_EQ(items.size(), 1u);
  const PendingPrompt want{PromptKind::Permission,
                           "p1",
                           {"approve", "deny", "always_tool", "always_pattern", "cancel_turn"},
                           {},
                           Json{{"proposed_pattern", "Bash(git:*)"}}};
  EXPECT_EQ(items[0].pending, want);
  EXPECT_EQ(write_lane_line(items[0], 4),
            R"j({"id":"p1","pending":{"answers":["approve","deny","always_tool",)j"
            R"j("always_pattern","cancel_turn"],"kind":"permission","request_id":"p1",)j"
            R"j("suggestions":{"proposed_pattern":"Bash(git:*)"}},)j"
            R"j("proposed_pattern":"Bash(git:*)","seq":4,"session_id":"S","source":"sorl",)j"
            R"j("ts":"T","type":"permission_prompt","v":2})j");
}

TEST(SorlAdapterTest, InitialSessionId) {
  // Sixteen hex digits of nanoseconds since the epoch, then six of the number's low 24 bits:
  // 1000000005 is 3b9aca05, and 0x12345678 keeps 345678.
  EXPECT_EQ(sorl_initial_session_id(WallTime{1, 5}, 0x12345678u),
            "ovix-000000003b9aca05345678");
  // A time before the epoch gives zeros rather than a wrapped negative number.
  EXPECT_EQ(sorl_initial_session_id(WallTime{-3, 7}, 1), "ovix-0000000000000000000001");
  EXPECT_EQ(sorl_initial_session_id(WallTime{1700000000, 123456789}, 0xFFFFFFu),
            "ovix-17979cfe3d85cd15ffffff");

  // Without an id argument the adapter makes its own from the clock and the process id; the fixed
  // clock lets the expected id be computed again here.
  const SorlAdapter fresh([] { return WallTime{1, 5}; });
  EXPECT_EQ(fresh.vendor_session_id(),
            sorl_initial_session_id(WallTime{1, 5}, static_cast<std::uint32_t>(getpid())));
  EXPECT_EQ(fresh.state(), LaneState::Idle);
  EXPECT_EQ(fresh.dropped(), 0u);
  EXPECT_FALSE(fresh.pending_request());
  EXPECT_EQ(SorlAdapter::vendor_index(), 3);
}

}  // namespace
}  // namespace ovix
