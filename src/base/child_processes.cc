/*
 * Reads the state, parent, group and start time of processes from /proc, and ends this process's
 * children in stages. ChildrenEnding carries the deadlines and the pids already warned from one
 * step to the next. Each step lists and judges the children, lets plan_ending_step choose the
 * signals, then sends them. The caller repeats the step at next_look for as long as the outcome is
 * going.
 */
#include "base/child_processes.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/files.h"
#include "base/pid.h"
#include "base/proc_path.h"

namespace ovix {
namespace {

// The next blank-separated field of `rest` as a number, advancing past it; 0 when there is none.
pid_t next_number(std::string_view& rest) {
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  pid_t value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // A field that fails to parse is not consumed, so the next call stops at the same place and
  // gives 0 too.
  if (ec != std::errc()) return 0;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  return value;
}

// Every process's id and /proc stat.
template <typename Visit>
void for_each_process(Visit visit) {
  DIR* dir = ::opendir("/proc");
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    pid_t pid = 0;
    const std::string_view name(entry->d_name);
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The whole name must be a number, which leaves out entries such as "self".
    if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
    // A process can vanish between the listing and this read; it is then passed over.
    if (const std::optional<ProcStat> stat = read_proc_stat(pid)) visit(pid, *stat);
  }
  ::closedir(dir);
}

bool ended(char state) { return state == 'Z' || state == 'X'; }

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  // A command name may itself hold blanks and parentheses, so only the last ")" ends it: "7 (a) b)
  // S 1 7" gives state S, parent 1 and group 7.
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos || close + 2 >= text.size()) return std::nullopt;
  ProcStat stat;
  stat.state = text[close + 2];
  std::string_view rest = text.substr(close + 3);
  stat.parent = next_number(rest);
  stat.group = next_number(rest);
  // The start time is the 22nd field; the group was the 5th.
  for (int field = 6; field < 22; ++field) {
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    const std::size_t blank = rest.find(' ');
    rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank);
  }
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  std::uint64_t ticks = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
  // A text that ends early, or a number that runs into other characters, leaves start_ticks unset,
  // while state, parent and group are still returned.
  if (ec == std::errc() && (end == rest.data() + rest.size() || *end == ' ' || *end == '\n')) {
    stat.start_ticks = ticks;
  }
  return stat;
}

std::optional<ProcStat> read_proc_stat(pid_t pid) {
  const std::optional<std::string> text = files::read_all(proc_path(pid, "stat"));
  if (!text) return std::nullopt;
  return parse_proc_stat(*text);
}

bool process_runs(pid_t pid) {
  if (!pid_alive(pid)) return false;
  // A process that has exited answers the null signal until its parent reaps it; a holder that
  // has exited is gone, however slowly its parent reaps.
  const std::optional<ProcStat> stat = read_proc_stat(pid);
  return stat && !ended(stat->state);
}

std::optional<std::chrono::milliseconds> process_age(pid_t pid) {
  const std::optional<ProcStat> stat = read_proc_stat(pid);
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  timespec now{};
  // The start time counts from boot, time asleep included.
  if (!stat || !stat->start_ticks || ticks_per_second <= 0 ||
      ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
    return std::nullopt;
  }
  const auto since_boot = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  // Multiplying before dividing keeps the part below a second: at 100 ticks per second, 12345
  // ticks are 123450 ms and not 123000.
  const auto started = std::chrono::milliseconds(
      *stat->start_ticks * 1000 / static_cast<std::uint64_t>(ticks_per_second));
  const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(since_boot) - started;
  return std::max(age, std::chrono::milliseconds(0));
}

// Ended children that nobody has reaped are listed too, unlike in the two searches below, and
// running_children relies on that.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  for_each_process([&](pid_t pid, const ProcStat& stat) {
    if (stat.parent == parent) out.push_back(pid);
  });
  return out;
}

std::vector<pid_t> processes_of_user(uid_t uid) {
  std::vector<pid_t> out;
  for_each_process([&](pid_t pid, const ProcStat& stat) {
    struct stat st {};
    // The owner of the process's /proc entry is taken as its user. When the entry has gone, stat
    // fails and the process is left out.
    if (!ended(stat.state) && ::stat(proc_path(pid).c_str(), &st) == 0 &&
        st.st_uid == uid) {
      out.push_back(pid);
    }
  });
  return out;
}

bool group_has_others(pid_t group, pid_t leader) {
  bool found = false;
  for_each_process([&](pid_t pid, const ProcStat& stat) {
    // An ended member awaiting its reaping does not count, so it cannot make a group look
    // occupied.
    if (pid != leader && stat.group == group && !ended(stat.state)) found = true;
  });
  return found;
}

// Descendants orphaned from now on get this process as their parent, so children_of finds them
// here. Those orphaned earlier stay where they are.
bool become_child_subreaper() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

// Reaps whichever children have ended and discards their statuses, so other code in this process
// that waits for one of them would no longer get its status.
std::vector<pid_t> running_children() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  // One that ended since is listed too, and reaped at the next call: an ending is over only
  // once nothing of it is left, not even waiting to be reaped.
  return children_of(::getpid());
}

ChildrenEnding children_ending(Monotonic::time_point now, std::chrono::milliseconds grace,
                               std::chrono::milliseconds limit, std::chrono::milliseconds settle) {
  // The limit counts from the end of the grace: a grace of 5 s, a limit of 2 s and a settle of 1 s
  // give judging by 1 s, killing at 5 s and giving up at 7 s. The first look is due at once.
  return ChildrenEnding{.kill_at = now + grace, .give_up_at = now + grace + limit, .next_look = now,
                        .judge_by = now + settle, .warned = {}, .begun = false};
}

// Sends nothing itself: it updates the ending and returns the signals, so its choices depend only
// on its arguments.
EndingStep plan_ending_step(ChildrenEnding& ending, const std::vector<JudgedChild>& children,
                            Monotonic::time_point now) {
  EndingStep step;
  std::vector<pid_t> running;
  for (const JudgedChild& child : children) {
    if (child.fate == ChildFate::spare) continue;
    // Once judge_by has passed, a child still not judged is treated as one to end.
    if (child.fate == ChildFate::not_yet && now < ending.judge_by) {
      ++step.unjudged;
      continue;
    }
    running.push_back(child.pid);
  }
  step.running = running.size();
  // Forgetting pids that are no longer running means a later child that gets the same number is
  // warned afresh.
  std::erase_if(ending.warned, [&](pid_t pid) {
    return std::find(running.begin(), running.end(), pid) == running.end();
  });
  // Spared children do not hold up the ending, but unjudged ones do, since they may yet have to be
  // ended.
  if (running.empty() && step.unjudged == 0) {
    step.outcome = EndingOutcome::done;
    return step;
  }
  // The kill is repeated at each step from here on, and the step that gives up still carries it.
  if (now >= ending.kill_at) {
    for (const pid_t pid : running) step.signals.push_back({pid, SIGKILL});
    step.outcome = now >= ending.give_up_at ? EndingOutcome::gave_up : EndingOutcome::going;
    ending.next_look = now + kEndingLookKilling;
  } else {
    for (const pid_t pid : running) {
      const bool warned =
          std::find(ending.warned.begin(), ending.warned.end(), pid) != ending.warned.end();
      if (warned) continue;
      // As a terminal's hang-up and a polite request to end, before the kill that follows.
      step.signals.push_back({pid, SIGHUP});
      step.signals.push_back({pid, SIGTERM});
      ending.warned.push_back(pid);
    }
    // Looking no later than kill_at keeps a long warning interval from delaying the kill.
    ending.next_look = std::min(ending.kill_at, now + kEndingLookWarning);
  }
  // Unjudged children exist only while judge_by is still ahead, so this brings the look forward
  // without making it due at once.
  if (step.unjudged > 0) ending.next_look = std::min(ending.next_look, ending.judge_by);
  // begins is set in just one step of an ending, the first that has signals to send.
  if (!step.signals.empty() && !ending.begun) step.begins = ending.begun = true;
  return step;
}

EndingStep step_children_ending(ChildrenEnding& ending, Monotonic::time_point now,
                                const ChildrenAccess& access) {
  const std::vector<pid_t> running = access.running ? access.running() : running_children();
  std::vector<JudgedChild> judged;
  for (const pid_t pid : running) {
    // Without a fate function every listed child is to be ended, so a caller with children to
    // spare must supply one.
    judged.push_back({pid, access.fate ? access.fate(pid) : ChildFate::end});
  }
  EndingStep step = plan_ending_step(ending, judged, now);
  // Not reaped since they were listed, so each pid is still the child it was.
  for (const ChildSignal& s : step.signals) {
    if (access.signal) {
      access.signal(s.pid, s.signal);
    } else {
      ::kill(s.pid, s.signal);
    }
  }
  return step;
}

void end_all_children(std::chrono::milliseconds limit, const ChildrenAccess& access,
                      std::chrono::milliseconds settle) {
  // With no grace the kill time has already come at the first step, so children get SIGKILL
  // without the SIGHUP and SIGTERM before it.
  ChildrenEnding ending =
      children_ending(Monotonic::now(), std::chrono::milliseconds(0), limit, settle);
  // The calling thread blocks until the ending is done or given up, and the caller is not told
  // which.
  while (step_children_ending(ending, Monotonic::now(), access).outcome == EndingOutcome::going) {
    std::this_thread::sleep_until(ending.next_look);
  }
}

}  // namespace ovix
