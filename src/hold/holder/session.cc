#include "hold/holder/session.h"

#include <filesystem>
#include <variant>

#include "base/child_processes.h"
#include "hold/holder/broadcast.h"
#include "hold/holder/holder_state.h"
#include "hold/holder/viewers.h"
#include "hold/lanes/lane_process.h"

namespace ovix {
namespace {

template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

void session_watch(const HolderState& state, std::vector<pollfd>& fds) {
  std::visit(Overloaded{[&](const TerminalSession& t) { terminal_watch(state, t, fds); },
                        [&](const LaneSession& l) { lane_watch(state, l, fds); }},
             state.session);
}

void session_ready(HolderState& state, const pollfd& entry, std::span<char> buffer) {
  std::visit(Overloaded{[&](TerminalSession& t) { terminal_ready(state, t, entry, buffer); },
                        [&](LaneSession& l) { lane_ready(state, l, entry, buffer); }},
             state.session);
}

void session_after_cycle(HolderState& state) {
  std::visit(Overloaded{[&](TerminalSession& t) { terminal_after_cycle(state, t); },
                        [&](LaneSession& l) { lane_after_cycle(state, l); }},
             state.session);
}

void session_child_ended(HolderState& state, pid_t pid, int status) {
  std::visit(Overloaded{[&](TerminalSession& t) { terminal_child_ended(state, t, pid, status); },
                        [&](LaneSession& l) { lane_child_ended(l.lane, pid, status); }},
             state.session);
}

bool session_holds_reaping(const HolderState& state) {
  const TerminalSession* term = terminal(state);
  return term && term->kill_deadline.has_value();
}

std::optional<Monotonic::time_point> session_deadline(const HolderState& state) {
  return std::visit(Overloaded{[](const TerminalSession& t) { return terminal_deadline(t); },
                               [](const LaneSession& l) { return lane_deadline(l); }},
                    state.session);
}

void session_input(HolderState& state, std::string_view bytes) {
  state.input_this_cycle = true;
  std::visit(Overloaded{[&](TerminalSession& t) { terminal_input(state, t, bytes); },
                        [&](LaneSession& l) { lane_input(state, l, bytes); }},
             state.session);
}

void session_kill(HolderState& state) {
  std::visit(Overloaded{[&](TerminalSession& t) { terminal_kill(state, t); },
                        [&](LaneSession& l) { lane_kill(state, l); }},
             state.session);
}

bool session_replay(HolderState& state, std::uint32_t number) {
  Viewer* viewer = state.find_viewer(number);
  if (!viewer) return false;
  if (lane_of(state)) {
    // Not sent here: a request the connection makes at once (a `replay` from where it has
    // seen) comes first. The loop sends them as the socket takes them.
    viewer->replay_from = 0;
    return true;
  }
  const TerminalSession* term = terminal(state);
  if (!term || term->scrollback.empty()) return true;
  // Sent even when the filter leaves nothing: whenever output was kept (the status then has
  // `last_output_at`) one 'o' frame follows the status, and an attach to an exited session
  // waits for it.
  if (send_to_viewer(*viewer, kFrameOutput, term->scrollback.replay(), WritePurpose::replay,
                     state.now.mono)) {
    return true;
  }
  mark_departing(state, number, drop_reason(WritePurpose::replay));
  return false;
}

void session_feed_viewer(HolderState& state, std::uint32_t number) {
  if (const LaneSession* lane = lane_of(state)) lane_feed_viewer(state, *lane, number);
}

bool session_ended(const HolderState& state) {
  const TerminalSession* term = terminal(state);
  return term && term->exit_code.has_value();
}

void session_flush_logs(HolderState& state) { holder_log_owed(state, /*force=*/true); }

void session_remove_files(HolderState& state) {
  if (TerminalSession* term = terminal(state); term && !term->marks_dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(term->marks_dir, ignored);
  }
}

}  // namespace ovix
