#include "hold/holder/marks.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "base/files.h"
#include "base/json_fields.h"
#include "base/utf8.h"
#include "base/whole_file.h"
#include "hold/holder/broadcast.h"
#include "hold/holder/session_status.h"
#include "hold/holder/viewers.h"
#include "rude/frame.h"

namespace ovix {
namespace {

void forget_gate(std::vector<Gate>& gates, const std::string& id) {
  std::erase_if(gates, [&id](const Gate& gate) { return json::field_is(gate.mark, "id", id); });
}

// A gate's open time: its `expires_in` seconds when that is a non-negative integer, else 900.
std::chrono::seconds gate_lifetime(const nlohmann::json& mark) {
  const std::optional<std::int64_t> expires = json::int64_field(mark, "expires_in");
  if (expires && *expires >= 0) return std::chrono::seconds(*expires);
  return std::chrono::seconds(kGateDefaultExpiry);
}

// The numbers of notification strings: three at most, so they are always kept.
constexpr std::int64_t kNotificationNumbers[] = {9, 99, 777};

// Adds an OSC number to `signals`; true when it was new and is kept.
bool keep_signal(std::set<std::int64_t>& signals, std::int64_t number) {
  if (signals.contains(number)) return false;
  const auto in_signals = [&signals](std::int64_t n) { return signals.contains(n); };
  if (std::ranges::find(kNotificationNumbers, number) == std::end(kNotificationNumbers)) {
    const auto notifications =
        static_cast<std::size_t>(std::ranges::count_if(kNotificationNumbers, in_signals));
    if (signals.size() - notifications >= kMaxOtherSignals) return false;
  }
  signals.insert(number);
  return true;
}

// The verdict's `at`, for finding the oldest.
double arrival_of(const nlohmann::json& kept) {
  const nlohmann::json* at = json::field(kept, "at");
  return at && at->is_number() ? at->get<double>() : 0;
}

void keep_verdict(std::map<std::string, nlohmann::json>& verdicts, const std::string& tool,
                  nlohmann::json kept) {
  if (!verdicts.contains(tool) && verdicts.size() >= kMaxVerdictTools) {
    const auto older = [](const auto& a, const auto& b) {
      return arrival_of(a.second) < arrival_of(b.second);
    };
    verdicts.erase(std::min_element(verdicts.begin(), verdicts.end(), older));
  }
  verdicts[tool] = std::move(kept);
}

// Handles the signals of one read; lives as long as the read's handling.
struct SignalHandler {
  HolderState& state;
  TerminalSession& term;
  bool bell_logged = false;
  bool marked = false;

  // A line caused by the session's output: written under the budget of such lines.
  void log_signal(std::string_view text) {
    holder_log_rationed(state, text);
  }

  void operator()(const OscBell&) {
    term.attention = true;
    if (!bell_logged) log_signal("bell");
    bell_logged = true;
  }
  void operator()(const OscNotification& n) {
    term.attention = true;
    keep_signal(term.signals, n.number);
    log_signal("notify osc=" + std::to_string(n.number) +
               " text=" + std::string(utf8::take_chars(n.text, kNotifyLogChars)));
  }
  void operator()(const OscOther& o) {
    if (keep_signal(term.signals, o.number)) {
      log_signal("osc " + std::to_string(o.number) + " (first seen)");
    }
  }
  void operator()(const DroppedMark& d) {
    std::string line = "mark dropped: " + std::string(d.reason);
    if (d.tool) line += " " + *d.tool;
    log_signal(line);
  }
  void operator()(const SessionMark& mark) {
    handle_mark(state, mark);
    marked = true;
  }

  void handle(const std::vector<OscSignal>& signals) {
    for (const OscSignal& signal : signals) std::visit(*this, signal);
  }
  // One refresh for all the marks of a read: a program printing marks in a loop would otherwise
  // have the record rewritten, and a status sent to every viewer, once per mark.
  void finish() {
    if (marked) refresh(state);
  }
};

}  // namespace

void handle_output_signals(HolderState& state, TerminalSession& term, std::string_view bytes) {
  SignalHandler handler{state, term};
  while (!bytes.empty()) {
    const std::string_view slice = bytes.substr(0, kScanSlice);
    bytes.remove_prefix(slice.size());
    term.found.clear();
    osc_scan(term.osc, slice, term.found);
    handler.handle(term.found);
  }
  term.found.clear();
  handler.finish();
}

void handle_osc_signals(HolderState& state, const std::vector<OscSignal>& signals) {
  TerminalSession* term = terminal(state);
  if (!term) return;
  SignalHandler handler{state, *term};
  handler.handle(signals);
  handler.finish();
}

void handle_mark(HolderState& state, const SessionMark& mark) {
  TerminalSession* term = terminal(state);
  if (!term) return;
  const double at = state.now.wall;
  nlohmann::json kept = mark.object;
  kept["at"] = at;
  const auto now = state.now.mono;
  prune_expired(term->gates, now);
  const std::string id = json::text_or_empty(mark.object, "id");
  const std::string kind = json::text_or_empty(mark.object, "kind");
  const std::string tool = json::text_or_empty(mark.object, "tool");
  std::string line;
  if (kind == "gate") {
    forget_gate(term->gates, id);
    line = "mark gate " + tool + " " + id;
    term->gates.insert(term->gates.begin(), Gate{kept, now + gate_lifetime(mark.object)});
    if (term->gates.size() > kMaxOpenGates) term->gates.resize(kMaxOpenGates);
  } else if (kind == "gate_closed") {
    forget_gate(term->gates, id);
    line = "mark closed " + id + " " + json::text_or_empty(mark.object, "outcome");
  } else if (kind == "verdict") {
    line = "mark verdict " + tool + " " + json::text_or_empty(mark.object, "verdict");
    keep_verdict(term->verdicts, tool, kept);
  }
  // After the program's exit a mark is logged and relayed, but leaves nothing open.
  if (term->exit_code) {
    term->gates.clear();
    term->verdicts.clear();
  }
  holder_log_rationed(state, line);
  send_frame_to_all(state, json_frame({{"at", at}, {"mark", mark.object}, {"op", "mark"}}),
                    /*output=*/false);
}

Result<void> write_answer_file(const std::string& marks_dir, std::string_view id,
                               std::string_view answer) {
  if (!is_mark_id(id)) return Error{files::error_text(EINVAL)};
  const int dir = ::open(marks_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return Error{files::error_text(errno)};
  // The program watching the folder reads the answer the moment it appears, so it appears whole;
  // and once there it stands: a second answer to the same mark is refused.
  const bool written = files::write_whole_at(dir, std::string(id), answer, {.keep_existing = true});
  const int err = errno;
  ::close(dir);
  if (!written) return Error{files::error_text(err)};
  return {};
}

void gate_answer(HolderState& state, std::uint32_t number, const nlohmann::json& request) {
  TerminalSession* term = terminal(state);
  if (!term) return;
  const std::string id = json::text_or_empty(request, "id");
  const std::string answer = json::text_or_empty(request, "answer");
  prune_expired(term->gates, state.now.mono);
  const bool open = std::any_of(term->gates.begin(), term->gates.end(),
                                [&id](const Gate& g) { return json::field_is(g.mark, "id", id); });
  if (!open) {
    refuse_op(state, number, "answer", "no open gate");
  } else if (answer != "approve" && answer != "reject") {
    refuse_op(state, number, "answer", "answer must be approve or reject");
  } else if (Result<void> written = write_answer_file(term->marks_dir, id, answer); !written.ok()) {
    refuse_op(state, number, "answer", "answer file: " + written.error().message);
  } else {
    forget_gate(term->gates, id);
    holder_log(state, "mark closed " + id + (answer == "approve" ? " approved" : " rejected"));
    reply_to_viewer(state, number, {{"id", id}, {"of", "answer"}, {"op", "accepted"}});
  }
  refresh(state);
}

}  // namespace ovix
