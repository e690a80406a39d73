/*
 * Turns each line a lane's tool prints into at most one event and keeps the adapter's state in
 * step. decode_line hands the line to sorl_decode_line, which parses it, settles the session id
 * and time it carries, and then moves the lane state by the kind of event. The order matters: a
 * new session id is adopted before it is stamped, and the event is inspected while it still sits
 * in the item that is later moved out.
 */
#include "rude/sorl_adapter.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

namespace ovix {

std::string sorl_initial_session_id(const WallTime& now, std::uint32_t pid) {
  std::uint64_t nanos = 0;
  if (now.seconds >= 0) {
    // Unsigned arithmetic: far beyond 2554 the count wraps rather than overflowing.
    nanos = static_cast<std::uint64_t>(now.seconds) * 1000000000u + now.nanos;
  }
  char buf[32];
  // At 1 second and 5 nanoseconds the count is 1000000005, or 000000003b9aca05; with process id
  // 1234 (0004d2) the result is ovix-000000003b9aca050004d2. That is 27 characters, so the buffer
  // holds it with its terminator.
  const int n = std::snprintf(buf, sizeof buf, "ovix-%016" PRIx64 "%06" PRIx32, nanos,
                              static_cast<std::uint32_t>(pid & 0xFFFFFFu));
  return std::string(buf, static_cast<std::size_t>(n));
}

bool is_lane_placeholder(std::string_view session_id) { return session_id.starts_with("ovix-"); }

SorlAdapter::SorlAdapter(std::string session_id, WallClock clock)
    : session_id_(std::move(session_id)), clock_(std::move(clock)) {}

SorlAdapter::SorlAdapter(WallClock clock) : clock_(std::move(clock)) {
  // Reads clock_ and not the parameter, which the initializer has already moved from.
  session_id_ = sorl_initial_session_id(clock_ ? clock_() : system_wall_time(),
                                        static_cast<std::uint32_t>(getpid()));
}

std::vector<LaneEvent> SorlAdapter::decode_line(std::string_view line) {
  return sorl_decode_line(*this, line);
}

namespace {

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\n\f\r") == std::string_view::npos;
}

PendingPrompt permission_pending(const agent::PermissionPrompt& prompt) {
  PendingPrompt p;
  p.kind = PromptKind::Permission;
  p.request_id = prompt.id;
  p.answers.assign(std::begin(kSorlPromptAnswers), std::end(kSorlPromptAnswers));
  p.suggestions = nlohmann::json::object({{"proposed_pattern", prompt.proposed_pattern}});
  return p;
}

}  // namespace

std::vector<LaneEvent> sorl_decode_line(SorlAdapter& adapter, std::string_view line) {
  if (is_blank(line)) return {};
  std::optional<ReadLine> read = read_event_line(line);
  if (!read) {
    ++adapter.dropped_;
    return {};
  }

  LaneEvent item;
  item.source = Vendor::Sorl;
  if (read->full_record && read->v != 0) {
    // An empty id leaves the lane's present one in place; the next line stamps whichever now
    // holds.
    if (!read->session_id.empty()) adapter.session_id_ = std::move(read->session_id);
    item.record = RecordEntry{2, std::move(read->ts), adapter.session_id_, std::move(read->event)};
  } else {
    // Version 0 and lines without a usable envelope are taken as bare events: what they say of
    // time and session is not trusted.
    item.record = event_base(adapter.session_id_, std::nullopt, std::move(read->event),
                             adapter.clock_);
  }

  using namespace agent;
  const AgentEvent& event = item.record.event;
  if (std::holds_alternative<UserMessage>(event) || std::holds_alternative<AssistantText>(event) ||
      std::holds_alternative<AssistantThinking>(event) ||
      std::holds_alternative<ToolCallProposed>(event)) {
    adapter.state_ = LaneState::Working;
  } else if (std::holds_alternative<ToolCallApproved>(event) ||
             std::holds_alternative<ToolCallDenied>(event) ||
             std::holds_alternative<PermissionPromptResponse>(event)) {
    // Ends the wait whatever request the event names: no id is compared with the pending one.
    adapter.pending_request_.reset();
    adapter.state_ = LaneState::Working;
  } else if (const auto* prompt = std::get_if<PermissionPrompt>(&event)) {
    adapter.pending_request_ = prompt->id;
    adapter.state_ = LaneState::Waiting;
    item.pending = permission_pending(*prompt);
  } else if (std::holds_alternative<TurnComplete>(event)) {
    // A turn can complete with its prompt unanswered, and the lane then still waits.
    adapter.state_ = adapter.pending_request_ ? LaneState::Waiting : LaneState::Idle;
  } else if (std::holds_alternative<SessionEnd>(event) || std::holds_alternative<Error>(event)) {
    // Not a final state: a later message or prompt moves the lane on from here.
    adapter.state_ = LaneState::Exited;
  }

  std::vector<LaneEvent> items;
  items.push_back(std::move(item));
  return items;
}

}  // namespace ovix
