// How many of one source's refusals are written down. Every refusal adds a line to a log that
// keeps only its newest lines (the audit log, the operator's log), so a peer refused fast enough
// would push everything else out of it: its own earlier access, the owner's, the daemon's own
// lines. Here the refusals of one source (an actor in the audit log, a peer's address in the
// operator's log) are written at most kPerMinute times in a minute, the minute starting with the
// source's first refusal; the rest of that minute are counted, and once the minute is over they
// become one line of the same shape that says how many were folded. The caller makes that line
// from the first folded refusal and the count (foldedAudit() below for the audit log).
//
// Pure bookkeeping: the caller writes the lines, reads the clock and wakes up at nextDue()
// (listen/rationed_lines.h does all three on a serial queue). One thread. Moments are seconds; a
// clock set back past a minute's start ends that minute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/access/access_audit.h"

namespace mox {

template <typename Line>
class RefusalRation {
 public:
  static constexpr int kPerMinute = 10;
  static constexpr double kMinute = 60;

  // The refusals of one source folded in one minute.
  struct Folded {
    std::string source;
    Line first;          // the first refusal folded
    double firstAt = 0;  // when it came
    double lastAt = 0;   // when the last one came
    std::int64_t count = 0;
  };
  struct Decision {
    std::vector<Folded> folded;  // of minutes that have ended, to write first
    bool write = false;          // whether this refusal's own line is written
  };
  // A refusal of `source`, whose line is `line`, at `now`.
  Decision refuse(const std::string& source, const Line& line, double now);

  // The folded lines of minutes that have ended by `now`, to write now.
  std::vector<Folded> due(double now);
  // Every folded line still held, ended minute or not (the daemon is quitting).
  std::vector<Folded> flush();
  // When the earliest minute that holds folded refusals ends; nothing when none does.
  std::optional<double> nextDue() const;

 private:
  struct Minute {
    double start = 0;
    int written = 0;
    Folded folded;
  };
  static bool over(const Minute& minute, double now) {
    return now - minute.start >= kMinute || now < minute.start;
  }
  // Sources come and go; their ended minutes are let go of before the table grows past this.
  static constexpr std::size_t kKeepAbove = 256;

  std::map<std::string, Minute> minutes_;  // by source
};

// "folded: <n> more refusals this minute", the words of a folded line.
std::string foldedWords(std::int64_t count);

// The audit line of refusals folded: the first one's actor, login and kind, op "refused", `at`
// the first folded refusal, `seconds` until the last, and `ended` foldedWords().
AccessAudit::Entry foldedAudit(const RefusalRation<AccessAudit::Entry>::Folded& folded);

template <typename Line>
typename RefusalRation<Line>::Decision RefusalRation<Line>::refuse(const std::string& source,
                                                                   const Line& line, double now) {
  Decision out;
  if (minutes_.size() > kKeepAbove) out.folded = due(now);
  auto found = minutes_.find(source);
  if (found != minutes_.end() && over(found->second, now)) {
    if (found->second.folded.count > 0) out.folded.push_back(std::move(found->second.folded));
    minutes_.erase(found);
    found = minutes_.end();
  }
  if (found == minutes_.end()) found = minutes_.emplace(source, Minute{now, 0, {}}).first;
  Minute& minute = found->second;
  if (minute.written < kPerMinute) {
    ++minute.written;
    out.write = true;
    return out;
  }
  Folded& folded = minute.folded;
  if (folded.count == 0) folded = Folded{source, line, now, now, 0};
  ++folded.count;
  folded.lastAt = now;
  return out;
}

template <typename Line>
std::vector<typename RefusalRation<Line>::Folded> RefusalRation<Line>::due(double now) {
  std::vector<Folded> out;
  for (auto it = minutes_.begin(); it != minutes_.end();) {
    if (!over(it->second, now)) {
      ++it;
      continue;
    }
    if (it->second.folded.count > 0) out.push_back(std::move(it->second.folded));
    it = minutes_.erase(it);
  }
  return out;
}

template <typename Line>
std::vector<typename RefusalRation<Line>::Folded> RefusalRation<Line>::flush() {
  std::vector<Folded> out;
  for (auto& [source, minute] : minutes_) {
    if (minute.folded.count > 0) out.push_back(std::move(minute.folded));
  }
  minutes_.clear();
  return out;
}

template <typename Line>
std::optional<double> RefusalRation<Line>::nextDue() const {
  std::optional<double> next;
  for (const auto& [source, minute] : minutes_) {
    if (minute.folded.count == 0) continue;
    const double end = minute.start + kMinute;
    if (!next || end < *next) next = end;
  }
  return next;
}

}  // namespace mox
