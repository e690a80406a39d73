/*
 * Dispatches each call on the session variant held in the holder's state. Calls that both kinds
 * serve go through std::visit with one lambda per kind; calls that matter to one kind only ask for
 * that kind and do nothing, or answer false, for the other. Apart from the flag that marks input
 * in this cycle, changes to the state are left to the functions called.
 */
#include "hold/holder/session.h"

#include <variant>

#include "base/child_processes.h"
#include "hold/holder/broadcast.h"
#include "hold/holder/holder_state.h"
#include "hold/holder/lane_loop.h"
#include "hold/holder/lane_requests.h"
#include "hold/holder/terminal_loop.h"
#include "hold/lanes/lane_process.h"

namespace ovix {
namespace {

// Inherits from every lambda given and brings their call operators into one overload set, so
// std::visit picks the lambda by the alternative's type. A kind without a matching lambda fails to
// compile.
template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Deduces Fs from the braced lambdas, whose types cannot be written out.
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
                        [&](LaneSession& l) {
                          lane_after_cycle(state, l);
                          serve_held_say(state, l);
                        }},
             state.session);
}

void session_child_ended(HolderState& state, pid_t pid, int status) {
  std::visit(Overloaded{[&](TerminalSession& t) { terminal_child_ended(state, t, pid, status); },
                        [&](LaneSession& l) { lane_child_ended(l.lane, pid, status); }},
             state.session);
}

// Tests only that kill_deadline is set, not whether it has passed; a lane never holds reaping.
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
  // Set before the dispatch, so the session's own input function already finds it true.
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

// Does nothing for a terminal session.
void session_feed_viewer(HolderState& state, std::uint32_t number) {
  if (const LaneSession* lane = lane_of(state)) lane_feed_viewer(state, *lane, number);
}

// A lane answers false even when its tool has exited.
bool session_ended(const HolderState& state) {
  const TerminalSession* term = terminal(state);
  return term && term->exit_code.has_value();
}

}  // namespace ovix
