/*
 * Turns the signals found in a terminal session's output into holder state, log lines and frames
 * for the viewers, and a viewer's answer into a file in the marks folder. handle_osc_signals sends
 * each signal through one SignalHandler; a session mark goes on to handle_mark, which updates the
 * gates or verdicts before it logs and relays the mark. gate_answer searches the same gates, has
 * write_answer_file create the file, and only then forgets the gate. A read that held a mark, and
 * every answer request, ends in refresh, so the record and the viewers follow the change.
 */
#include "hold/marks.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/utf8.h"
#include "hold/broadcast.h"
#include "hold/holder_loop.h"
#include "hold/session_log.h"
#include "hold/session_status.h"
#include "hold/viewers.h"
#include "rude/frame.h"

namespace ovix {
namespace {

void log(HolderState& state, std::string_view text) { holder_log(state.log_path, text); }

// A line caused by the session's output: written under the budget of such lines.
void log_signal(HolderState& state, std::string_view text) {
  holder_log_signal(state.log_path, state.signal_lines, text, Monotonic::now());
}

// A missing key and a value that is not a string both read as empty, so callers can compare and
// log fields of outside marks without checking types; get on another type would throw.
std::string text_of(const nlohmann::json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

void forget_gate(std::vector<Gate>& gates, const std::string& id) {
  std::erase_if(gates, [&id](const Gate& gate) { return text_of(gate.mark, "id") == id; });
}

// A gate's open time: its `expires_in` seconds when that is a non-negative integer, else 900.
std::chrono::seconds gate_lifetime(const nlohmann::json& mark) {
  // The JSON library holds a parsed non-negative integer as unsigned, so that case comes first;
  // the second takes a zero or positive number stored as signed. For 30 the gate lives 30 seconds,
  // while -5, 2.5 and "30" match neither case and get the default.
  const auto it = mark.find("expires_in");
  if (it != mark.end() && it->is_number_unsigned()) {
    return std::chrono::seconds(it->get<std::uint64_t>());
  }
  if (it != mark.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return std::chrono::seconds(it->get<std::int64_t>());
  }
  return std::chrono::seconds(kGateDefaultExpiry);
}

// The numbers of notification strings: three at most, so they are always kept.
constexpr std::int64_t kNotificationNumbers[] = {9, 99, 777};

// Adds an OSC number to `signals`; true when it was new and is kept.
bool keep_signal(std::set<std::int64_t>& signals, std::int64_t number) {
  if (signals.contains(number)) return false;
  const auto in_signals = [&signals](std::int64_t n) { return signals.contains(n); };
  if (std::ranges::find(kNotificationNumbers, number) == std::end(kNotificationNumbers)) {
    // Notification numbers already in the set are subtracted so that they use up none of the room
    // for others: {4, 7, 9, 777} holds four numbers, two of them notifications, so 2 is compared
    // with the limit. A number refused here is not remembered, and the false result keeps it out
    // of the log.
    const auto notifications =
        static_cast<std::size_t>(std::ranges::count_if(kNotificationNumbers, in_signals));
    if (signals.size() - notifications >= kMaxOtherSignals) return false;
  }
  signals.insert(number);
  return true;
}

// The verdict's `at`, for finding the oldest.
double arrival_of(const nlohmann::json& kept) {
  // A verdict without a numeric `at` counts as time 0 and is therefore the first to be pushed out.
  const auto it = kept.find("at");
  return it != kept.end() && it->is_number() ? it->get<double>() : 0;
}

void keep_verdict(std::map<std::string, nlohmann::json>& verdicts, const std::string& tool,
                  nlohmann::json kept) {
  // Only a new tool name can push out another verdict; a known tool overwrites its own entry and
  // the size stays the same. Erasing before the insert keeps the map from ever passing
  // kMaxVerdictTools here.
  if (!verdicts.contains(tool) && verdicts.size() >= kMaxVerdictTools) {
    const auto older = [](const auto& a, const auto& b) {
      return arrival_of(a.second) < arrival_of(b.second);
    };
    verdicts.erase(std::min_element(verdicts.begin(), verdicts.end(), older));
  }
  verdicts[tool] = std::move(kept);
}

// Lives for one read. std::visit gets it as an lvalue, so both flags carry over from one signal to
// the next: bell_logged limits the log to one bell line, and marked tells handle_osc_signals that
// a refresh is needed.
struct SignalHandler {
  HolderState& state;
  bool bell_logged = false;
  bool marked = false;

  void operator()(const OscBell&) {
    state.attention = true;
    if (!bell_logged) log_signal(state, "bell");
    bell_logged = true;
  }
  // The result of keep_signal is ignored because each notification is logged, not just the first
  // with its number.
  void operator()(const OscNotification& n) {
    state.attention = true;
    keep_signal(state.signals, n.number);
    log_signal(state, "notify osc=" + std::to_string(n.number) +
                          " text=" + std::string(utf8::take_chars(n.text, kNotifyLogChars)));
  }
  // Logged only when the number is newly kept, so a program that repeats the same OSC string does
  // not fill the log.
  void operator()(const OscOther& o) {
    if (keep_signal(state.signals, o.number)) {
      log_signal(state, "osc " + std::to_string(o.number) + " (first seen)");
    }
  }
  // A dropped mark leaves only a log line: no gate or verdict changes and no frame is sent from
  // here.
  void operator()(const DroppedMark& d) {
    std::string line = "mark dropped: " + std::string(d.reason);
    if (d.tool) line += " " + *d.tool;
    log_signal(state, line);
  }
  void operator()(const SessionMark& mark) {
    handle_mark(state, mark);
    marked = true;
  }
};

}  // namespace

void handle_osc_signals(HolderState& state, const std::vector<OscSignal>& signals) {
  SignalHandler handler{state};
  for (const OscSignal& signal : signals) std::visit(handler, signal);
  // One refresh for all the marks of a read: a program printing marks in a loop would otherwise
  // have the record rewritten, and a status sent to every viewer, once per mark.
  if (handler.marked) refresh(state);
}

void handle_mark(HolderState& state, const SessionMark& mark) {
  const double at = now_epoch_secs();
  // `kept` is the copy stamped with the wall-clock arrival time, and it is what goes into gates
  // and verdicts. The frame below carries the mark as it came, with `at` beside it.
  nlohmann::json kept = mark.object;
  kept["at"] = at;
  const auto now = Monotonic::now();
  // Pruned before a gate is added, so that gates past their deadline do not take places under
  // kMaxOpenGates and push out one that is still open. Deadlines use the monotonic clock, so
  // setting the system time does not move them.
  prune_expired(state.gates, now);
  const std::string id = text_of(mark.object, "id");
  const std::string kind = text_of(mark.object, "kind");
  const std::string tool = text_of(mark.object, "tool");
  std::string line;
  if (kind == "gate") {
    // A gate raised again under the same id replaces the earlier one: it moves to the front with a
    // new deadline instead of standing twice.
    forget_gate(state.gates, id);
    line = "mark gate " + tool + " " + id;
    state.gates.insert(state.gates.begin(), Gate{kept, now + gate_lifetime(mark.object)});
    // Gates are kept newest first, so cutting the tail drops the one raised longest ago: with 8
    // open, a ninth goes to the front and the last of the nine is lost.
    if (state.gates.size() > kMaxOpenGates) state.gates.resize(kMaxOpenGates);
  } else if (kind == "gate_closed") {
    forget_gate(state.gates, id);
    line = "mark closed " + id + " " + text_of(mark.object, "outcome");
  } else if (kind == "verdict") {
    line = "mark verdict " + tool + " " + text_of(mark.object, "verdict");
    keep_verdict(state.verdicts, tool, kept);
  }
  // After the program's exit a mark is logged and relayed, but leaves nothing open.
  if (state.exit_code) {
    state.gates.clear();
    state.verdicts.clear();
  }
  log_signal(state, line);
  send_frame_to_all(state, json_frame({{"at", at}, {"mark", mark.object}, {"op", "mark"}}),
                    /*output=*/false);
}

std::optional<std::string> write_answer_file(const std::string& marks_dir, std::string_view id,
                                             std::string_view answer) {
  if (!is_mark_id(id)) return files::error_text(EINVAL);
  // The file is created relative to this descriptor, so swapping the folder's path for something
  // else after this open cannot redirect the answer.
  const int dir = ::open(marks_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return files::error_text(errno);
  const std::string name(id);
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Saved at once, because the close that follows may change errno.
    const int err = errno;
    ::close(dir);
    return files::error_text(err);
  }
  const bool written = files::write_all(fd, answer);
  const int write_error = errno;
  // The result of close counts too, since some file systems report a failed write only then. Each
  // errno is saved right after its call; when both calls fail, the write error is the one
  // returned.
  const bool closed = ::close(fd) == 0;
  const int close_error = errno;
  if (!written || !closed) {
    // A half-written answer must not stand: the program would read it, and a new answer could
    // not replace it.
    ::unlinkat(dir, name.c_str(), 0);
    ::close(dir);
    return files::error_text(written ? close_error : write_error);
  }
  ::close(dir);
  return std::nullopt;
}

void gate_answer(HolderState& state, std::uint32_t number, const nlohmann::json& request) {
  reap_child(state);
  const std::string id = text_of(request, "id");
  const std::string answer = text_of(request, "answer");
  const Gate* gate = nullptr;
  if (state.marks_dir) {
    // Expired gates are removed before the search, so a late answer is refused as having no open
    // gate.
    prune_expired(state.gates, Monotonic::now());
    const auto it = std::find_if(state.gates.begin(), state.gates.end(),
                                 [&id](const Gate& g) { return text_of(g.mark, "id") == id; });
    if (it != state.gates.end()) gate = &*it;
  }
  if (!gate) {
    refuse_op(state, number, "answer", "no open gate");
  } else if (answer != "approve" && answer != "reject") {
    // The word is checked before any file exists; because the file is created exclusively, a wrong
    // word written there would block the right one.
    refuse_op(state, number, "answer", "answer must be approve or reject");
  } else if (const auto error = write_answer_file(*state.marks_dir, id, answer)) {
    refuse_op(state, number, "answer", "answer file: " + *error);
  } else {
    // The gate is forgotten only once its file is complete. After a failed write it stays open,
    // and a viewer can answer again.
    forget_gate(state.gates, id);
    log(state, "mark closed " + id + (answer == "approve" ? " approved" : " rejected"));
    reply_to_viewer(state, number, {{"id", id}, {"of", "answer"}, {"op", "accepted"}});
  }
  // Runs after a refusal as well, because the pruning above may have closed gates that the record
  // still shows.
  refresh(state);
}

}  // namespace ovix
