// EventStream: the desk's events as JSON lines for outside clients (focus moving, the workspace
// changing, windows appearing and going, titles, displays, the mode). The front end owns the
// timer, the clients and their connections; this file gives it the pieces as values:
//   - parseKinds: the filter a client asks for;
//   - Coalescer: merges a burst of like events inside one coalescing window;
//   - Outbox: numbers a client's lines and keeps a client that stops reading from holding more
//     than `capacity` lines;
//   - line: one line of the stream.
//
// A line is one JSON object with its keys sorted, no white space, "/" written "\/":
//   {"at":"2025-03-01T14:05:09.123Z","data":{...},"seq":12,"type":"focus","v":1}
// `at` is UTC with milliseconds. Data that has no JSON text (a string that is not UTF-8, a
// number that is not finite) gives the fault line {"v":1,"type":"fault","seq":12} instead.
//
// Each flush: take the Coalescer's events, number each with Outbox::next in order, write its
// line, enqueue the lines, and send what drain returns, each line followed by a line feed.
//
// Plain values without locks: the front end keeps one coalescer for the desk and one outbox per
// client and uses each from one thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mox::EventStream {

inline constexpr int64_t version = 1;
// Seconds between the front end's flushes of its coalescer.
inline constexpr double window = 0.25;
// The most lines an outbox holds before it overflows.
inline constexpr std::size_t capacity = 256;
// The kinds a client can ask for, in this order.
inline constexpr std::array<std::string_view, 6> kinds{"focus",   "workspace", "windows",
                                                       "title",   "display",   "mode"};

// One desk event: its kind and its payload, a JSON object of strings, integers, booleans and
// lists and objects of them.
struct Event {
  std::string type;
  nlohmann::json data = nlohmann::json::object();

  bool operator==(const Event&) const = default;
};

// A client's filter: accepted with the kinds it wants, or refused with the words that are no
// kind, in the order given, repeats kept.
struct Kinds {
  bool ok = true;
  std::set<std::string> wanted;     // when ok
  std::vector<std::string> unknown; // when not ok

  static Kinds accepted(std::set<std::string> wanted) { return Kinds{true, std::move(wanted), {}}; }
  static Kinds refused(std::vector<std::string> unknown) {
    return Kinds{false, {}, std::move(unknown)};
  }
  bool operator==(const Kinds&) const = default;
};

// A comma-separated list of kinds. Absent or empty text wants every kind; pieces are trimmed of
// spaces and tabs and empty ones dropped, so a text of commas and blanks wants none. Kinds are
// matched case-sensitively.
Kinds parseKinds(const std::optional<std::string_view>& text);

// One line, without its line end; `at` is seconds since the epoch.
std::string line(std::string_view type, int64_t seq, double at, const nlohmann::json& data);

// Keeps the latest event of each key until a flush, in the order each key was first seen. Keys:
// the kind for focus, workspace, display and mode; "title:" and the `window_id` for titles (one
// per window); "windows" for windows events, which merge their `added` and `removed` lists;
// and a key of its own for every event of any other kind, which never merges.
class Coalescer {
 public:
  bool isEmpty() const { return order_.empty(); }
  void add(Event event);
  // The held events in key order; the coalescer is empty afterwards.
  std::vector<Event> flush();

  bool operator==(const Coalescer&) const = default;

 private:
  std::vector<std::string> order_;
  std::map<std::string, Event> byKey_;
};

// Two windows events as one: added = (A0 ∪ A1) − R1 and removed = (R0 ∪ (R1 − A0)) − A1, both
// ascending; a window added and removed in one window is in neither. Lists that are not lists of
// integers count as empty; other data keys are dropped.
Event mergeWindows(const Event& held, const Event& incoming);

// One client's queue of lines.
class Outbox {
 public:
  // The next sequence number; the first is 1.
  int64_t next();

  // Queues `lines`. When more than `capacity` lines would wait, every waiting line is dropped
  // and replaced by two: an "overflow" line (numbered seq + 1, stamped `now`, with data
  // {"dropped": the lines dropped}) and a fresh greeting from `hello`, for which one more
  // number is counted.
  void enqueue(std::vector<std::string> lines, double now, const std::function<std::string()>& hello);

  // The waiting lines, oldest first; the outbox is empty afterwards.
  std::vector<std::string> drain();

  const std::vector<std::string>& pending() const { return pending_; }
  int64_t seq() const { return seq_; }
  int64_t overflows() const { return overflows_; }

  bool operator==(const Outbox&) const = default;

 private:
  std::vector<std::string> pending_;
  int64_t seq_ = 0;
  int64_t overflows_ = 0;
};

}  // namespace mox::EventStream
