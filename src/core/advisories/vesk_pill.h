// The advisory chip: one short upper-case text that says whether the advisory tool has data,
// whether its scheduled runs went stale, how many things need doing, whether the answer is
// not determined, or clean, followed by the age of the newest data. The caller passes the
// current time, so the chip never reads a clock.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/advisories/vesk_documents.h"
#include "core/advisories/vesk_posture.h"

namespace mox::Vesk {

struct Pill {
  enum class Kind { stale, notDetermined, toDo, clean, absent };
  Kind kind = Kind::absent;
  std::int64_t count = 0;  // toDo only
  std::string age;         // every kind but absent: an age text, or "?"

  static Pill stale(std::string age) { return {Kind::stale, 0, std::move(age)}; }
  static Pill notDetermined(std::string age) { return {Kind::notDetermined, 0, std::move(age)}; }
  static Pill toDo(std::int64_t n, std::string age) { return {Kind::toDo, n, std::move(age)}; }
  static Pill clean(std::string age) { return {Kind::clean, 0, std::move(age)}; }
  static Pill absent() { return {}; }

  // "VESK STALE · 2H", "VESK ? · 5M", "VESK 3 TO DO · 2H", "VESK CLEAN · 1D" or "VESK —".
  std::string text() const;
  bool operator==(const Pill&) const = default;
};

// The chip from the status document, the watch document, the chosen posture run and `now`
// (seconds since the epoch). The age is that of the status document's posture time, else the
// posture run's, else the status document's watch time.
Pill pill(const std::optional<Status>& status, const std::optional<Watch>& watch,
          const std::optional<PostureLine>& posture, std::int64_t now);

// The affected names of measured, undeclined findings in state "action", plus the "findings"
// checks that still have an undeclined recommendation (or none at all).
std::int64_t toDo(const std::optional<Watch>& watch, const std::optional<PostureLine>& posture);

// A compact age: "59S", "1M", "23H", "1D"; a negative number of seconds gives "0S".
std::string age(std::int64_t seconds);

}  // namespace mox::Vesk
