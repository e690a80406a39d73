// The holder's normalised agent event: what happens in an agent lane, whatever protocol its tool
// speaks. Each event is one JSON line: the envelope (`v`, `ts`, `session_id`), the variant's tag
// under `type` and the variant's fields, all flat in one object with sorted keys. A lane's line
// adds `source`, `seq` and, on an event that opens a prompt, `pending`.
//
// This header holds the 26 variants, the envelope (`RecordEntry`), the writers of an event line
// and of a lane's line, and the reader of one line. Plain values; no state; one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "rude/agent_records.h"

namespace ovix {

// The variants, in tag order. Each names its tag in kType. Fields declared std::optional read
// as absent when missing or null; plain strings and lists read as empty when a field may be
// missing; every other field is required.
namespace agent {

struct SessionStart {
  static constexpr std::string_view kType = "session_start";
  std::string cwd;
  std::optional<std::string> parent_session_id;
  std::string sorl_version;
  std::optional<std::string> stale_against;
  std::optional<std::string> tier;
  bool operator==(const SessionStart&) const = default;
};

struct UserMessage {
  static constexpr std::string_view kType = "user_message";
  std::string content;
  bool operator==(const UserMessage&) const = default;
};

struct ScopeProposed {
  static constexpr std::string_view kType = "scope_proposed";
  std::vector<std::string> surface;
  bool operator==(const ScopeProposed&) const = default;
};

struct ScopeApproved {
  static constexpr std::string_view kType = "scope_approved";
  std::string by;
  bool operator==(const ScopeApproved&) const = default;
};

struct ScopeDenied {
  static constexpr std::string_view kType = "scope_denied";
  std::string by;
  std::string reason;
  bool operator==(const ScopeDenied&) const = default;
};

struct AssistantText {
  static constexpr std::string_view kType = "assistant_text";
  std::string delta;
  bool operator==(const AssistantText&) const = default;
};

struct AssistantThinking {
  static constexpr std::string_view kType = "assistant_thinking";
  std::string delta;
  bool operator==(const AssistantThinking&) const = default;
};

struct ContextTruncated {
  static constexpr std::string_view kType = "context_truncated";
  std::uint64_t processed = 0;
  std::uint64_t previous = 0;
  bool operator==(const ContextTruncated&) const = default;
};

struct ToolResultDropped {
  static constexpr std::string_view kType = "tool_result_dropped";
  std::uint64_t appended_chars = 0;
  std::uint64_t volume_before = 0;
  std::uint64_t volume_after = 0;
  bool operator==(const ToolResultDropped&) const = default;
};

struct StructuredOutput {
  static constexpr std::string_view kType = "structured_output";
  std::string json;  // JSON text, carried as a string and never parsed
  bool operator==(const StructuredOutput&) const = default;
};

struct SpendNotice {
  static constexpr std::string_view kType = "spend_notice";
  double session_usd = 0;
  std::optional<double> limit_usd;
  bool limit_reached = false;
  bool operator==(const SpendNotice&) const = default;
};

struct ContextNotice {
  static constexpr std::string_view kType = "context_notice";
  std::uint8_t percent = 0;
  std::uint8_t threshold = 0;
  bool operator==(const ContextNotice&) const = default;
};

struct SandboxEvent {
  static constexpr std::string_view kType = "sandbox_event";
  std::string kind;
  std::string detail;
  bool operator==(const SandboxEvent&) const = default;
};

struct SandboxPosture {
  static constexpr std::string_view kType = "sandbox_posture";
  std::string impl;
  bool enforcing = false;
  std::string egress;
  std::string write_scope;
  std::vector<std::string> allow_hosts;
  std::vector<std::string> seed_hosts;
  std::uint64_t configured_host_count = 0;
  std::vector<std::string> allow_writes;
  std::optional<std::string> floor;
  bool floor_met = false;
  std::optional<std::string> refusal;
  std::vector<std::string> skipped_unconfined;
  std::string sessions_root;
  bool operator==(const SandboxPosture&) const = default;
};

struct ToolCallProposed {
  static constexpr std::string_view kType = "tool_call_proposed";
  ToolCall call;
  bool in_scope = false;
  ToolRisk tier = ToolRisk::Safe;
  std::optional<nlohmann::json> provider_extra;
  bool operator==(const ToolCallProposed&) const = default;
};

struct ToolCallApproved {
  static constexpr std::string_view kType = "tool_call_approved";
  std::string id;
  bool operator==(const ToolCallApproved&) const = default;
};

struct ToolCallDenied {
  static constexpr std::string_view kType = "tool_call_denied";
  std::string id;
  std::string reason;
  bool operator==(const ToolCallDenied&) const = default;
};

struct ToolResult {
  static constexpr std::string_view kType = "tool_result";
  std::string id;
  std::string tool;
  ToolOutput output;
  std::uint64_t duration_ms = 0;
  bool operator==(const ToolResult&) const = default;
};

struct PermissionPrompt {
  static constexpr std::string_view kType = "permission_prompt";
  std::string id;
  std::string proposed_pattern;
  bool operator==(const PermissionPrompt&) const = default;
};

struct PermissionPromptResponse {
  static constexpr std::string_view kType = "permission_prompt_response";
  std::string id;
  std::string response;
  std::optional<std::string> pattern;
  bool operator==(const PermissionPromptResponse&) const = default;
};

struct TurnComplete {
  static constexpr std::string_view kType = "turn_complete";
  StopReason stop = StopReason::EndTurn;
  Usage usage;
  std::string model;
  std::string provider;
  std::optional<std::string> model_requested;
  std::optional<double> cost_usd;
  std::optional<std::string> cost_basis;
  std::optional<std::string> auth;
  std::optional<std::uint64_t> context_window;
  bool operator==(const TurnComplete&) const = default;
};

struct SessionEnd {
  static constexpr std::string_view kType = "session_end";
  StopReason stop = StopReason::EndTurn;
  std::uint32_t total_turns = 0;
  Usage total_usage;
  bool operator==(const SessionEnd&) const = default;
};

struct BudgetExhausted {
  static constexpr std::string_view kType = "budget_exhausted";
  std::string reason;
  std::uint32_t turns = 0;
  std::uint64_t elapsed_ms = 0;
  bool operator==(const BudgetExhausted&) const = default;
};

struct DelegateDecision {
  static constexpr std::string_view kType = "delegate_decision";
  std::string id;
  std::string kind;
  bool allow = false;
  std::string reason;
  std::string sent;
  bool operator==(const DelegateDecision&) const = default;
};

struct TierRouted {
  static constexpr std::string_view kType = "tier_routed";
  std::string tier;  // a free text, not a ToolRisk word
  std::string provider;
  std::string model;
  std::optional<std::string> effort;
  std::string lane;
  bool metered = false;
  std::uint64_t candidate_index = 0;
  std::vector<TierSkip> skipped;
  bool operator==(const TierRouted&) const = default;
};

struct Error {
  static constexpr std::string_view kType = "error";
  std::string message;
  bool operator==(const Error&) const = default;
};

}  // namespace agent

// Exactly one of the 26 variants; the index is the variant's position in the tag list.
using AgentEvent =
    std::variant<agent::SessionStart, agent::UserMessage, agent::ScopeProposed,
                 agent::ScopeApproved, agent::ScopeDenied, agent::AssistantText,
                 agent::AssistantThinking, agent::ContextTruncated, agent::ToolResultDropped,
                 agent::StructuredOutput, agent::SpendNotice, agent::ContextNotice,
                 agent::SandboxEvent, agent::SandboxPosture, agent::ToolCallProposed,
                 agent::ToolCallApproved, agent::ToolCallDenied, agent::ToolResult,
                 agent::PermissionPrompt, agent::PermissionPromptResponse, agent::TurnComplete,
                 agent::SessionEnd, agent::BudgetExhausted, agent::DelegateDecision,
                 agent::TierRouted, agent::Error>;

inline constexpr std::size_t kEventVariants = std::variant_size_v<AgentEvent>;

// The event's tag, "session_start" to "error".
std::string_view event_type(const AgentEvent& event);
// The variant index of a tag, matched exactly; nothing for any other text.
std::optional<std::size_t> event_index(std::string_view tag);

// One event with its envelope.
struct RecordEntry {
  std::uint32_t v = 2;
  std::string ts;
  std::string session_id;
  AgentEvent event;
  bool operator==(const RecordEntry&) const = default;
};

// The one constructor of new events: `v` 2, the session id copied, and `ts` as given (unchecked)
// or, when none is given, the clock's time as `stamp_now` writes it. An empty `clock` is the
// system's real-time clock.
RecordEntry event_base(std::string session_id, std::optional<std::string> ts, AgentEvent event,
                       const WallClock& clock = {});

// A prompt the lane now waits on, written under `pending` on the event that opens it.
struct PendingPrompt {
  PromptKind kind = PromptKind::Permission;
  std::string request_id;
  std::vector<std::string> answers;  // always written, [] when empty
  std::vector<std::string> options;  // left out when empty
  nlohmann::json suggestions;        // left out when null
  bool operator==(const PendingPrompt&) const = default;
};

// An event as a lane hands it on: the record, the tool that produced it, and the prompt it
// opens, if any.
struct LaneEvent {
  RecordEntry record;
  Vendor source = Vendor::Sorl;
  std::optional<PendingPrompt> pending;
  bool operator==(const LaneEvent&) const = default;
};

// Puts the envelope, the tag and the variant's fields into `m`.
void put_record(LineMap& m, const RecordEntry& record);
void put_pending(LineMap& m, const PendingPrompt& pending);

// The event's line. Nothing when a ToolOutput path is not valid UTF-8, the one value that has no
// text; a lane writes its own placeholder for such an event.
std::optional<std::string> write_event_line(const RecordEntry& record);

// A lane's line: the event's line with `source`, `seq` and `pending` (when a prompt is attached)
// added. Nothing under the same condition as write_event_line.
std::optional<std::string> write_lane_line(const LaneEvent& event, std::uint64_t seq);

// What one line reads as.
struct ReadLine {
  AgentEvent event;
  // True when the line is also a full record: `v` an integer of 32 bits, and `ts` and
  // `session_id` strings when given (empty when not), none of the three given twice. Only then
  // are the three fields below the line's.
  bool full_record = false;
  std::uint32_t v = 0;
  std::string ts;
  std::string session_id;
};

// Reads one line (without its line feed) as an event: one JSON object, nothing but JSON
// whitespace around it, a known `type` and the variant's fields by their rules. Every other key
// is skipped, but no key (other than the three envelope keys, which only decide full_record) may
// come twice. Nothing when the line is not such an event.
std::optional<ReadLine> read_event_line(std::string_view line);

}  // namespace ovix
