/*
 * Formats log lines, appends them with rotation by size, and limits how many signal lines are
 * written. A signal first settles the count owed by an earlier window, then asks the budget for a
 * place, and is written only if it gets one. The caller owns the budget, and a new window starts
 * only when a signal asks for a place.
 */
#include "hold/holder/session_log.h"

#include <cstdio>
#include <utility>

#include <sys/stat.h>

#include "base/files.h"
#include "base/log_escape.h"

namespace ovix {

std::string format_log_line(std::string_view text, timespec wall) {
  if (wall.tv_sec < 0) wall = timespec{};
  struct tm local {};
  const time_t secs = wall.tv_sec;
  localtime_r(&secs, &local);
  char stamp[64];
  // Integer division truncates, so 999,999,999 ns prints as .999 and never carries into the
  // seconds.
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<long>(wall.tv_nsec / 1000000));
  std::string line = stamp;
  line.push_back(' ');
  line += escape_controls(text);
  line.push_back('\n');
  return line;
}

void holder_log(const std::string& log_path, std::string_view text, std::uint64_t cap) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::string line = format_log_line(text, now);
  struct stat st {};
  // An empty file is not moved, so a single line longer than cap does not replace the older
  // generation with an empty one.
  if (::lstat(log_path.c_str(), &st) == 0 && st.st_size > 0 &&
      static_cast<std::uint64_t>(st.st_size) + line.size() > cap) {
    ::rename(log_path.c_str(), (log_path + ".1").c_str());
  }
  files::append_line(log_path, line, 0600);
}

namespace {

constexpr auto kSignalWindow = std::chrono::seconds(1);

bool window_over(const SignalLineBudget& budget, Monotonic::time_point now) {
  return now - budget.window_start >= kSignalWindow;
}

}  // namespace

bool take_signal_line(SignalLineBudget& budget, Monotonic::time_point now) {
  if (window_over(budget, now)) {
    // The new window starts at this signal, not on a fixed grid of seconds.
    budget.window_start = now;
    budget.written = 0;
  }
  if (budget.written < kSignalLinesPerSecond) {
    ++budget.written;
    return true;
  }
  ++budget.not_logged;
  return false;
}

std::optional<std::uint64_t> signal_lines_owed(SignalLineBudget& budget, Monotonic::time_point now,
                                               bool force) {
  if (budget.not_logged == 0 || !(force || window_over(budget, now))) return std::nullopt;
  return std::exchange(budget.not_logged, 0);
}

void holder_log_owed(const std::string& log_path, SignalLineBudget& budget,
                     Monotonic::time_point now, bool force, std::uint64_t cap) {
  if (const auto owed = signal_lines_owed(budget, now, force)) {
    holder_log(log_path, std::to_string(*owed) + " signal lines not logged", cap);
  }
}

void holder_log_signal(const std::string& log_path, SignalLineBudget& budget, std::string_view text,
                       Monotonic::time_point now, std::uint64_t cap) {
  // Must come before take_signal_line, which starts the new window and would make the owed count
  // wait for that one to end. After 130 signals in one window 30 are owed; the next signal after
  // it writes that count, then itself as the first of the new window's 100.
  holder_log_owed(log_path, budget, now, false, cap);
  if (take_signal_line(budget, now)) holder_log(log_path, text, cap);
}

}  // namespace ovix
