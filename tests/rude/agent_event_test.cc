/*
 * Pins the JSON line form of agent events from both sides: what the writers put out byte for byte,
 * and what the reader accepts, refuses or fills in. Two sample lists go through a write, read and
 * write again loop, which shows that the two sides agree with each other. The tables of literal
 * lines then fix the format itself, which a matching mistake in writer and reader would otherwise
 * hide. The tests share only constants and pure helper functions, so they can run in any order.
 */
#include "rude/agent_event.h"

#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

namespace ovix::agent {
namespace {

using Json = nlohmann::json;

// 18446744073709551615, which neither a signed 64-bit integer nor a double can hold exactly, so a
// counter or sequence number that passes through either type on its way comes back changed and
// fails its comparison.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Wraps an event in an envelope of version 2. The default time and session are non-empty so that
// the round trip also carries them; the tables of exact lines pass "T" and "s" instead to keep the
// expected text short.
RecordEntry rec(AgentEvent e, std::string ts = "2024-05-06T07:08:09.010Z",
                std::string session = "sess-1") {
  // The parameters are taken by value and moved on, so a caller's temporary event is not copied
  // again here.
  return RecordEntry{2, std::move(ts), std::move(session), std::move(e)};
}

// Every variant with every optional field given and awkward values in it.
std::vector<RecordEntry> full_samples() {
  // Mixes what JSON must escape (tab, quote, backslash, the control byte 0x1f) with what may stand
  // as it is (slash, 0x7f, two-byte and four-byte UTF-8), so a slip in either direction shows up
  // as a text that differs after reading.
  const std::string odd = "tab\there/slash \"q\" \\ caf\xC3\xA9 \xF0\x9F\x98\x80 \x1f\x7f";
  // Covers the number kinds a tool's arguments can hold: unsigned, negative, fractional and very
  // large. They must keep their kind as well as their value, or the second write gives other
  // bytes.
  const Json args = Json::parse(
      R"({"command":"ls -la /tmp","n":[1,-2,3.5,1e300,true,null],"deep":{"k":{"v":"x"}}})");
  // There is one entry for each variant, 26 in all, and a new variant needs an entry here and in
  // minimal_samples or the count at the end of the round trip fails. The braces fill fields by
  // position, so a field inserted in the middle of a struct shifts the values after it. Numbers
  // stay finite on purpose: infinity and NaN are written as null and could not read back equal.
  return {
      rec(SessionStart{"/home/u/p", "parent-1", "0.9.1", "stale", "t2"}),
      rec(UserMessage{odd}),
      rec(ScopeProposed{{"src/", "tests/", odd}}),
      rec(ScopeApproved{"owner"}),
      rec(ScopeDenied{"owner", "too wide"}),
      rec(AssistantText{"Hello\n"}),
      rec(AssistantThinking{"hmm"}),
      rec(ContextTruncated{kU64Max, 0}),
      rec(ToolResultDropped{1, 2, kU64Max}),
      rec(StructuredOutput{R"({"a":[1,2]})"}),
      rec(SpendNotice{0.1, 25.0, true}),
      rec(ContextNotice{255, 80}),
      rec(SandboxEvent{"egress_blocked", "example.org:443"}),
      rec(SandboxPosture{"landlock", true, "allowlist", "project", {"a.example"}, {"b.example"},
                         3, {"/work"}, "strict", false, "no seccomp", {"git"}, "/sessions"}),
      rec(ToolCallProposed{ToolCall{"call-1", "Bash", args}, true, ToolRisk::Shell,
                           Json::parse(R"({"vendor":{"x":1}})")}),
      rec(ToolCallApproved{"call-1"}),
      rec(ToolCallDenied{"call-1", "not now"}),
      rec(ToolResult{"call-1", "Bash", ToolOutput{"out\n", true, "/tmp/loc", "/tmp/spill"}, 42}),
      rec(PermissionPrompt{"call-1", "Bash(ls:*)"}),
      rec(PermissionPromptResponse{"call-1", "always_pattern", "Bash(ls:*)"}),
      rec(TurnComplete{StopReason::MaxTokens, Usage{1, 2, 3, 4, 5}, "m-1", "xai", "m-0", 0.0123,
                       "vendor_reported", "subscription", 200000}),
      rec(SessionEnd{StopReason::Cancelled, 7, Usage{kU64Max, 0, 0, 0, 1}}),
      rec(BudgetExhausted{"turns", 4294967295u, 99}),
      rec(DelegateDecision{"d1", "handoff", true, "fits", "brief"}),
      rec(TierRouted{"fast", "xai", "g-1", "high", "lane-a", true, 2,
                     {{"c1", "busy"}, {"c2", "slow"}}}),
      rec(Error{"boom"}),
  };
}

// Every variant with its optional fields absent and its lists and texts empty.
std::vector<RecordEntry> minimal_samples() {
  // Empty time and session still make a full record, because the version alone is enough for that.
  // Absent optionals must come back as absent whether the writer leaves the key out or writes
  // null. That is why the proposed call gives no provider extra at all: the reader turns a null
  // one into none, so a stored null could not compare equal.
  return {
      rec(SessionStart{}, "", ""),
      rec(UserMessage{}),
      rec(ScopeProposed{}),
      rec(ScopeApproved{}),
      rec(ScopeDenied{}),
      rec(AssistantText{}),
      rec(AssistantThinking{}),
      rec(ContextTruncated{}),
      rec(ToolResultDropped{}),
      rec(StructuredOutput{}),
      rec(SpendNotice{5.0, std::nullopt, false}),
      rec(ContextNotice{}),
      rec(SandboxEvent{}),
      rec(SandboxPosture{}),
      rec(ToolCallProposed{ToolCall{"", "", nullptr}, false, ToolRisk::Destructive, std::nullopt}),
      rec(ToolCallApproved{}),
      rec(ToolCallDenied{}),
      rec(ToolResult{}),
      rec(PermissionPrompt{}),
      rec(PermissionPromptResponse{}),
      rec(TurnComplete{}),
      rec(SessionEnd{}),
      rec(BudgetExhausted{}),
      rec(DelegateDecision{}),
      rec(TierRouted{}),
      rec(Error{}),
  };
}

// Each sample must survive two trips, first as a plain record line and then as a lane line.
// Comparing the values alone would miss a writer whose output changes between runs, and comparing
// the bytes alone would miss a field that both sides drop.
TEST(AgentEventRoundTrip, EveryVariantReadsBackEqualAndWritesTheSameBytes) {
  for (const auto& samples : {full_samples(), minimal_samples()}) {
    // Starts afresh for each list, so both must cover the variants on their own; a variant missing
    // from the minimal list is not made up for by the full one.
    std::set<std::size_t> seen;
    for (const RecordEntry& r : samples) {
      // Collects the variant's position, so two samples of the same variant count once and cannot
      // stand in for a missing one.
      seen.insert(r.event.index());
      const auto line = write_event_line(r);
      // Stops here because the next step dereferences the line; the type's tag in the message
      // tells which sample could not be written.
      ASSERT_TRUE(line) << event_type(r.event);
      const auto read = read_event_line(*line);
      ASSERT_TRUE(read) << *line;
      // A record written with its envelope must not be read as a bare event, in which case
      // version, time and session would all have been reset.
      EXPECT_TRUE(read->full_record) << *line;
      // The read result also carries the full_record flag, so the four stored fields are put into
      // a RecordEntry again to use its own equality.
      const RecordEntry back{read->v, read->ts, read->session_id, read->event};
      EXPECT_EQ(back, r) << *line;
      // Both sides are optionals, so a second write that fails is unequal to the first line and is
      // reported without a dereference.
      EXPECT_EQ(write_event_line(back), line);

      // The lane's extra keys are skipped by the reader.
      PendingPrompt pending{PromptKind::Question, "req-1", {"yes", "no"}, {"a", "b"},
                            Json{{"questions", Json::array()}}};
      // Every variant gets a pending prompt here, not just the prompt events, so none of them may
      // have a field rule that trips over the source, pending and seq keys.
      const auto lane = write_lane_line(LaneEvent{r, Vendor::Codex, pending}, 12);
      ASSERT_TRUE(lane);
      const auto lane_read = read_event_line(*lane);
      ASSERT_TRUE(lane_read) << *lane;
      EXPECT_EQ(lane_read->event, r.event) << *lane;
    }
    // The size is compared once the whole list has been walked; since the set holds positions,
    // equality means that each variant occurred at least once.
    EXPECT_EQ(seen.size(), kEventVariants) << "a sample list misses a variant";
  }
}

// Absence has no single form. A tool result's locator, a spend limit and a response's pattern are
// written as null, while a turn's cost or context window and an empty skipped list are left out. A
// posture's empty host lists stay as []. A cost that is present but infinite is also null, so null
// there does not mean absent. Keys are in alphabetical order at every level, as the expected lines
// show.
TEST(AgentEventWrite, OptionalValuesAreLeftOutOrNullAsFixedPerField) {
  struct Case {
    RecordEntry record;
    const char* line;
  } cases[] = {
      {rec(ToolResult{"t1", "Bash", ToolOutput{"out", false, std::nullopt, std::nullopt}, 12},
           "T", "s"),
       R"({"duration_ms":12,"id":"t1","output":{"content":"out","is_error":false,)"
       R"("locator":null,"spillover":null},"session_id":"s","tool":"Bash","ts":"T",)"
       R"("type":"tool_result","v":2})"},
      {rec(TurnComplete{StopReason::EndTurn, Usage{1, 2, 3, 4, 5}, "m", "anthropic", std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "T", "s"),
       R"({"model":"m","provider":"anthropic","session_id":"s","stop":"end_turn","ts":"T",)"
       R"("type":"turn_complete","usage":{"cache_creation_input_tokens":4,)"
       R"("cache_read_input_tokens":3,"input_tokens":1,"output_tokens":2,)"
       R"("reasoning_output_tokens":5},"v":2})"},
      {rec(TurnComplete{StopReason::Error, Usage{}, "", "", std::nullopt,
                        std::numeric_limits<double>::infinity(), std::nullopt, "subscription",
                        1000},
           "T", "s"),
       R"({"auth":"subscription","context_window":1000,"cost_usd":null,"model":"",)"
       R"("provider":"","session_id":"s","stop":"error","ts":"T","type":"turn_complete",)"
       R"("usage":{"cache_creation_input_tokens":0,"cache_read_input_tokens":0,)"
       R"("input_tokens":0,"output_tokens":0,"reasoning_output_tokens":0},"v":2})"},
      {rec(TierRouted{"fast", "p", "m", std::nullopt, "l", false, 0, {}}, "T", "s"),
       R"({"candidate_index":0,"lane":"l","metered":false,"model":"m","provider":"p",)"
       R"("session_id":"s","tier":"fast","ts":"T","type":"tier_routed","v":2})"},
      {rec(SandboxPosture{}, "T", "s"),
       R"({"allow_hosts":[],"allow_writes":[],"configured_host_count":0,"egress":"",)"
       R"("enforcing":false,"floor_met":false,"impl":"","seed_hosts":[],"session_id":"s",)"
       R"("sessions_root":"","ts":"T","type":"sandbox_posture","v":2,"write_scope":""})"},
      {rec(SessionStart{}, "T", "s"),
       R"({"cwd":"","session_id":"s","ts":"T","type":"session_start","v":2})"},
      {rec(PermissionPromptResponse{"p1", "deny", std::nullopt}, "T", "s"),
       R"({"id":"p1","pattern":null,"response":"deny","session_id":"s","ts":"T",)"
       R"("type":"permission_prompt_response","v":2})"},
      {rec(SpendNotice{std::nan(""), std::nullopt, false}, "T", "s"),
       R"({"limit_reached":false,"limit_usd":null,"session_id":"s","session_usd":null,)"
       R"("ts":"T","type":"spend_notice","v":2})"},
      {rec(SpendNotice{5, std::numeric_limits<double>::quiet_NaN(), true}, "T", "s"),
       R"({"limit_reached":true,"limit_usd":null,"session_id":"s","session_usd":5.0,)"
       R"("ts":"T","type":"spend_notice","v":2})"},
      {rec(UserMessage{"a\tb/c \xC3\xA9 \x1f \x7f"}, "T", "s"),
       "{\"content\":\"a\\tb/c \xC3\xA9 \\u001f \x7f\",\"session_id\":\"s\",\"ts\":\"T\","
       "\"type\":\"user_message\",\"v\":2}"},
      {rec(ToolCallProposed{ToolCall{"c", "WebFetch", Json::object()}, true, ToolRisk::Net,
                            std::nullopt},
           "T", "s"),
       R"({"call":{"args":{},"id":"c","name":"WebFetch"},"in_scope":true,"session_id":"s",)"
       R"("tier":"net","ts":"T","type":"tool_call_proposed","v":2})"},
  };
  // An event that could not be written gives an empty optional, which is unequal to any text, so
  // failure needs no check of its own.
  for (const auto& c : cases) EXPECT_EQ(write_event_line(c.record), c.line);
}

// The lane's keys are merged into the event's and sorted with them, not appended, so pending lands
// between id and proposed_pattern in the first line.
TEST(AgentEventWrite, LaneLineAddsSourcePendingAndSeq) {
  // The empty options list is left out of pending, while suggestions, given here, are written as
  // they are.
  const LaneEvent prompt{rec(PermissionPrompt{"p1", "Bash(git:*)"}, "T", "s"), Vendor::Sorl,
                         PendingPrompt{PromptKind::Permission, "p1", {"approve", "deny"}, {},
                                       Json{{"proposed_pattern", "Bash(git:*)"}}}};
  // The delimiter j is needed because the pattern Bash(git:*) is followed by a quote, and that
  // pair of characters would end a raw string without a delimiter.
  EXPECT_EQ(write_lane_line(prompt, 1),
            R"j({"id":"p1","pending":{"answers":["approve","deny"],"kind":"permission",)j"
            R"j("request_id":"p1","suggestions":{"proposed_pattern":"Bash(git:*)"}},)j"
            R"j("proposed_pattern":"Bash(git:*)","seq":1,"session_id":"s","source":"sorl",)j"
            R"j("ts":"T","type":"permission_prompt","v":2})j");

  // The opposite mix: empty answers are still written as [], options appear because there are
  // some, and null suggestions leave no key. The request id r-9 differs from the event's id q to
  // show that neither is written in the other's place.
  const LaneEvent question{rec(PermissionPrompt{"q", ""}, "T", "s"), Vendor::Claude,
                           PendingPrompt{PromptKind::Question, "r-9", {}, {"a", "b"}, nullptr}};
  EXPECT_EQ(write_lane_line(question, 2),
            R"({"id":"q","pending":{"answers":[],"kind":"question","options":["a","b"],)"
            R"("request_id":"r-9"},"proposed_pattern":"","seq":2,"session_id":"s",)"
            R"("source":"claude","ts":"T","type":"permission_prompt","v":2})");

  // Without a pending prompt the key is missing altogether, not null; source and seq are written
  // regardless.
  const LaneEvent plain{rec(AssistantText{"x"}, "T", "s"), Vendor::Grok, std::nullopt};
  // The largest sequence number must appear with all its 20 digits. Through a signed type it would
  // turn into -1, and through a double into a rounded value.
  EXPECT_EQ(write_lane_line(plain, kU64Max),
            R"({"delta":"x","seq":18446744073709551615,"session_id":"s","source":"grok",)"
            R"("ts":"T","type":"assistant_text","v":2})");
}

TEST(AgentEventWrite, AnInvalidPathFailsTheEvent) {
  // The bytes C0 AF are an overlong encoding of a slash, which UTF-8 forbids, so JSON text cannot
  // carry this path. The event is refused as a whole; it is not written with the path dropped or
  // its bytes replaced.
  const RecordEntry r =
      rec(ToolResult{"t", "Read", ToolOutput{"", false, std::nullopt, "/tmp/\xC0\xAF"}, 0});
  EXPECT_FALSE(write_event_line(r));
  // The lane writer has to report the same failure, or a lane would show an event that the record
  // does not hold.
  EXPECT_FALSE(write_lane_line(LaneEvent{r, Vendor::Codex, std::nullopt}, 3));
}

TEST(AgentEventBuild, EventBaseStampsOnlyWhenNoTimeIsGiven) {
  // A fixed clock keeps the expected time exact. 951782400 seconds is midnight UTC on 29 February
  // 2000, a leap day in a century year, and 5000000 nanoseconds are the 5 milliseconds that must
  // be padded to .005.
  auto clock = [] { return WallTime{951782400, 5000000}; };
  const RecordEntry stamped = event_base("s1", std::nullopt, Error{"x"}, clock);
  EXPECT_EQ(stamped, (RecordEntry{2, "2000-02-29T00:00:00.005Z", "s1", Error{"x"}}));
  // The given time is not a date at all, which shows that it is neither parsed nor corrected:
  // whatever the caller passes goes into the record as it is.
  const RecordEntry given = event_base("s2", "not a time at all", UserMessage{"hi"}, clock);
  EXPECT_EQ(given, (RecordEntry{2, "not a time at all", "s2", UserMessage{"hi"}}));
  EXPECT_EQ(event_type(given.event), "user_message");
  // Positions count from zero, so 25 is the last of the 26 variants. Reordering the variants or
  // adding one in front of these changes the numbers here.
  EXPECT_EQ(event_index("tier_routed"), 24u);
  EXPECT_EQ(event_index("error"), 25u);
  // The lookup takes the lowercase tag of the line, not the name of the C++ type, and case counts.
  EXPECT_FALSE(event_index("Error"));
}

// Reduces a read to its event, or to nothing when the line is refused, so that one comparison in a
// table covers both outcomes. The envelope is dropped, which lets the rows leave it out.
std::optional<AgentEvent> event_of(std::string_view line) {
  auto read = read_event_line(line);
  if (!read) return std::nullopt;
  return read->event;
}

// A missing text field such as cwd reads as empty but null in its place is refused, while an
// optional field takes both as none. Structs may also come as arrays in field order, as in the
// usage lists of five numbers, and a word may come as an object with one key, {"tool_use":null}.
// Integers must be written as integers within their width: 255 fits a percentage, while 256, -1
// and 5e1 do not. A double field takes a plain 5.
TEST(AgentEventRead, FieldRules) {
  // An empty object is a value, unlike null: the row that gives {} as provider extra must read
  // back as a present, empty object and not as none.
  const Json extra = Json::object();
  struct Case {
    const char* line;
    std::optional<AgentEvent> want;  // nothing: the line is refused
  } cases[] = {
      // Absent columns: empty, none and required.
      {R"({"type":"session_start"})", SessionStart{}},
      {R"({"type":"session_start","tier":null,"parent_session_id":null,"stale_against":null})",
       SessionStart{}},
      {R"({"type":"session_start","cwd":null})", std::nullopt},
      {R"({"type":"session_start","sorl_version":null})", std::nullopt},
      {R"({"type":"tool_result","id":"t","output":{"content":"","is_error":false},)"
       R"("duration_ms":1})",
       ToolResult{"t", "", ToolOutput{}, 1}},
      {R"({"type":"tool_result","id":"t","tool":null,"output":{"content":"","is_error":false},)"
       R"("duration_ms":1})",
       std::nullopt},
      {R"({"type":"tool_result","id":"t","output":{"content":""},"duration_ms":1})",
       std::nullopt},
      {R"({"type":"turn_complete","stop":"end_turn","usage":[0,0,0,0,0]})", TurnComplete{}},
      {R"({"type":"turn_complete","stop":"end_turn","cost_usd":null,"context_window":null,)"
       R"("usage":[0,0,0,0,0]})",
       TurnComplete{}},
      {R"({"type":"turn_complete","stop":"end_turn"})", std::nullopt},
      {R"({"type":"turn_complete","stop":{"tool_use":null},"usage":[0,0,0,0,0],"cost_usd":1,)"
       R"("context_window":7})",
       TurnComplete{StopReason::ToolUse, {}, "", "", std::nullopt, 1.0, std::nullopt,
                    std::nullopt, 7}},
      {R"({"type":"turn_complete","stop":"end_turn","usage":[0,0,0,0,0],"context_window":7.0})",
       std::nullopt},
      {R"({"type":"spend_notice","session_usd":5,"limit_usd":null,"limit_reached":false})",
       SpendNotice{5.0, std::nullopt, false}},
      {R"({"type":"spend_notice","session_usd":null,"limit_reached":false})", std::nullopt},
      {R"({"type":"spend_notice","session_usd":1.5,"limit_usd":2,"limit_reached":"no"})",
       std::nullopt},
      // Integer widths.
      {R"({"type":"context_notice","percent":100,"threshold":255})", ContextNotice{100, 255}},
      {R"({"type":"context_notice","percent":256,"threshold":1})", std::nullopt},
      {R"({"type":"context_notice","percent":-1,"threshold":1})", std::nullopt},
      {R"({"type":"context_notice","percent":50.5,"threshold":1})", std::nullopt},
      {R"({"type":"context_notice","percent":5e1,"threshold":1})", std::nullopt},
      {R"({"type":"session_end","stop":"stop","total_turns":4294967296,"total_usage":[0,0,0,0,0]})",
       std::nullopt},
      {R"({"type":"budget_exhausted","reason":"r","turns":4294967295,)"
       R"("elapsed_ms":18446744073709551615})",
       BudgetExhausted{"r", 4294967295u, kU64Max}},
      // Any value, lists and words.
      {R"({"type":"tool_call_proposed","call":{"id":"c","name":"Bash","args":null},)"
       R"("in_scope":true,"tier":"shell","provider_extra":null})",
       ToolCallProposed{ToolCall{"c", "Bash", nullptr}, true, ToolRisk::Shell, std::nullopt}},
      {R"({"type":"tool_call_proposed","call":["c","Bash",[]],"in_scope":false,)"
       R"("tier":{"destructive":{}},"provider_extra":{}})",
       ToolCallProposed{ToolCall{"c", "Bash", Json::array()}, false, ToolRisk::Destructive,
                        extra}},
      {R"({"type":"tool_call_proposed","call":{"id":"c","name":"Bash","args":1},)"
       R"("in_scope":true,"tier":"Shell"})",
       std::nullopt},
      {R"({"type":"tool_call_proposed","call":{"id":"c","name":"Bash","args":1},)"
       R"("in_scope":1,"tier":"shell"})",
       std::nullopt},
      {R"({"type":"tier_routed","tier":"t","provider":"p","model":"m","lane":"l",)"
       R"("metered":true,"candidate_index":3})",
       TierRouted{"t", "p", "m", std::nullopt, "l", true, 3, {}}},
      {R"({"type":"tier_routed","tier":"t","provider":"p","model":"m","lane":"l",)"
       R"("metered":true,"candidate_index":3,"skipped":null})",
       std::nullopt},
      {R"({"type":"scope_proposed","surface":["a",1]})", std::nullopt},
      {R"({"type":"scope_proposed","surface":null})", std::nullopt},
      {R"({"type":"scope_proposed"})", std::nullopt},
      {R"({"type":"permission_prompt_response","id":"p","response":"deny","pattern":null})",
       PermissionPromptResponse{"p", "deny", std::nullopt}},
      {R"({"type":"permission_prompt_response","id":"p","response":"deny"})",
       PermissionPromptResponse{"p", "deny", std::nullopt}},
      {R"({"type":"user_message","content":5})", std::nullopt},
      {R"({"type":"user_message","content":null})", std::nullopt},
      // Keys the variant does not know pass, whatever their value; the tag may come anywhere.
      {R"({"content":"hi","source":"sorl","pending":{"kind":1},"seq":-4,"x":[{}],)"
       R"("type":"user_message"})",
       UserMessage{"hi"}},
      // Tags.
      {R"({"type":"User_message","content":"hi"})", std::nullopt},
      {R"({"type":1,"content":"hi"})", std::nullopt},
      {R"({"type":null,"content":"hi"})", std::nullopt},
      {R"({"content":"hi"})", std::nullopt},
      // Keys given twice, at every level.
      {R"({"type":"user_message","content":"a","content":"a"})", std::nullopt},
      {R"({"type":"user_message","type":"user_message","content":"a"})", std::nullopt},
      {R"({"type":"user_message","content":"a","seq":1,"seq":2})", std::nullopt},
      {R"({"type":"tool_call_approved","id":"a","id":"b"})", std::nullopt},
      {R"({"type":"tool_call_proposed","call":{"id":"c","id":"c","name":"B","args":1},)"
       R"("in_scope":true,"tier":"safe"})",
       std::nullopt},
      {R"({"type":"session_end","stop":"stop","total_turns":1,"total_usage":{"input_tokens":1,)"
       R"("input_tokens":1,"output_tokens":2,"cache_read_input_tokens":3,)"
       R"("cache_creation_input_tokens":4,"reasoning_output_tokens":5}})",
       std::nullopt},
      {R"({"type":"tier_routed","tier":"t","provider":"p","model":"m","lane":"l","metered":true,)"
       R"("candidate_index":3,"skipped":[{"candidate":"a","candidate":"b","reason":"r"}]})",
       std::nullopt},
      {R"({"type":"turn_complete","stop":{"end_turn":null,"end_turn":null},"usage":[0,0,0,0,0]})",
       std::nullopt},
      // A value the line passes on whole is the tool's or the provider's own: a key repeated in
      // it does not fail the line (the last value counts, as in every other reader of it).
      {R"({"type":"tool_call_proposed","call":{"id":"c","name":"B","args":{"a":1,"a":2}},)"
       R"("in_scope":true,"tier":"safe"})",
       ToolCallProposed{ToolCall{"c", "B", Json{{"a", 2}}}, true, ToolRisk::Safe, std::nullopt}},
      {R"({"type":"tool_call_proposed","call":{"id":"c","name":"B","args":[{"x":{"k":1,"k":1}}]},)"
       R"("in_scope":true,"tier":"safe","provider_extra":{"p":1,"p":[2]}})",
       ToolCallProposed{ToolCall{"c", "B", Json::array({{{"x", {{"k", 1}}}}})}, true,
                        ToolRisk::Safe, Json{{"p", Json::array({2})}}}},
      {R"({"type":"user_message","content":"a","x":{"k":1,"k":2},"y":[{"k":1,"k":1}]})",
       UserMessage{"a"}},
      // Not one JSON object.
      {" \t{\"type\":\"error\",\"message\":\"m\"}\r\n ", Error{"m"}},
      {R"({"type":"error","message":"m"} x)", std::nullopt},
      {R"({"type":"error","message":"m"}{})", std::nullopt},
      {"\f{\"type\":\"error\",\"message\":\"m\"}", std::nullopt},
      {"\xEF\xBB\xBF{\"type\":\"error\",\"message\":\"m\"}", std::nullopt},
      {R"(["error","m"])", std::nullopt},
      {R"("error")", std::nullopt},
      {R"({"type":"error","message":"m")", std::nullopt},
      {"", std::nullopt},
  };
  // The lines are C strings, so a row ends at its first NUL byte. A line with a NUL inside
  // therefore cannot be a row, and is checked separately below with an explicit length.
  for (const auto& c : cases) EXPECT_EQ(event_of(c.line), c.want) << c.line;
  // nlohmann alone would stop reading at the NUL.
  EXPECT_FALSE(event_of(std::string_view("{\"type\":\"error\",\"message\":\"m\"}\0x", 33)));
}

// Envelope keys are judged together and apart from the event. The version must be an unsigned
// integer of 32 bits, time and session must be strings if given, and none may occur twice. One
// breach resets all three: "v":2 with a null time gives version 0, not 2. Unlike a repeated key of
// the event, a repeated envelope key does not cost the line.
TEST(AgentEventRead, EnvelopeDecidesAFullRecord) {
  struct Case {
    // Ends with a comma, because the event's own keys follow it directly in the joined line.
    const char* head;  // keys put before the event's own
    // Needed next to the version, since 0 is also a valid version of a full record, as the second
    // row shows.
    bool full;
    std::uint32_t v;
    const char* ts;
    const char* session_id;
  } cases[] = {
      {R"("v":2,"ts":"T","session_id":"S",)", true, 2, "T", "S"},
      {R"("v":0,"ts":"T","session_id":"S",)", true, 0, "T", "S"},
      {R"("v":4294967295,)", true, 4294967295u, "", ""},
      {R"("ts":"T","session_id":"S",)", false, 0, "", ""},
      {R"("v":"2","ts":"T",)", false, 0, "", ""},
      {R"("v":2.0,)", false, 0, "", ""},
      {R"("v":-1,)", false, 0, "", ""},
      {R"("v":4294967296,)", false, 0, "", ""},
      {R"("v":2,"ts":null,)", false, 0, "", ""},
      {R"("v":2,"session_id":5,)", false, 0, "", ""},
      {R"("v":2,"v":2,)", false, 0, "", ""},
      {R"("v":2,"ts":"a","ts":"a",)", false, 0, "", ""},
      {R"("v":2,"session_id":"a","session_id":"b",)", false, 0, "", ""},
  };
  for (const auto& c : cases) {
    const std::string line = std::string("{") + c.head + R"("type":"error","message":"m"})";
    const auto read = read_event_line(line);
    ASSERT_TRUE(read) << line << " still reads as a bare event";
    EXPECT_EQ(read->event, AgentEvent{Error{"m"}}) << line;
    EXPECT_EQ(read->full_record, c.full) << line;
    EXPECT_EQ(read->v, c.v) << line;
    EXPECT_EQ(read->ts, c.ts) << line;
    EXPECT_EQ(read->session_id, c.session_id) << line;
  }
}

// Depth has to be limited before any step that recurses over the value, since running out of stack
// would end the whole test program and not just fail one expectation.
TEST(AgentEventRead, DeepNestingIsRefusedNotOverflowed) {
  auto line_with_args = [](std::size_t depth) {
    // Brackets are always balanced, so nothing but depth can make the line unreadable. The arrays
    // sit inside the line's object and its call object, so a depth of 100 makes 102 levels in all.
    return R"({"type":"tool_call_proposed","in_scope":true,"tier":"safe","call":{"id":"c",)"
           R"("name":"n","args":)" +
           std::string(depth, '[') + std::string(depth, ']') + "}}";
  };
  // The limit is only bracketed, somewhere from 100 up to 200, so it may move within that range
  // without breaking this test. Real arguments nested up to the lower figure must keep working.
  EXPECT_TRUE(event_of(line_with_args(100)));
  EXPECT_FALSE(event_of(line_with_args(200)));
  // A million levels is far beyond what a recursive walk could survive on an ordinary stack, so
  // this passes only if the reader gives up early.
  EXPECT_FALSE(event_of(line_with_args(1000000)));
}

}  // namespace
}  // namespace ovix::agent
