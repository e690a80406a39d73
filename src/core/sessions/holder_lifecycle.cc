/*
 * Decides from times and states that the caller passes in what becomes of idle shells, exited
 * sessions and ask holders; it carries out nothing itself. No state is kept between calls: shell()
 * knows of an earlier parking only through parkedSince, so the caller has to keep that time and
 * pass it back. Times and thresholds are in seconds, and `now` must be on the same clock as the
 * other times.
 */
#include "core/sessions/holder_lifecycle.h"

#include <string_view>

#include "base/paths.h"
#include "base/saturating.h"
#include "core/sessions/claude_version.h"

namespace mox::HolderLifecycle {
namespace {

// A rule is on only for a positive threshold; NaN compares false, so it switches the rule off.
bool on(double threshold) { return threshold > 0; }

// Whether `elapsed` has reached `threshold`. Written so that an elapsed time that is not a
// number never reaches anything.
bool reached(double elapsed, double threshold) { return elapsed >= threshold; }

}  // namespace

Policy::Policy(const std::map<std::string, double>& hours) {
  for (const auto& [key, field] : {std::pair{"lifecycle.ask.idle", &Policy::askIdle},
                                   std::pair{"lifecycle.shell.park", &Policy::shellPark},
                                   std::pair{"lifecycle.shell.end", &Policy::shellEnd},
                                   std::pair{"lifecycle.exited.end", &Policy::exitedEnd}}) {
    // Hours become seconds, so 1.5 is stored as 5400; a key that is absent leaves its field as
    // initialised.
    if (const auto it = hours.find(key); it != hours.end()) this->*field = it->second * 3600;
  }
}

bool isShell(const std::vector<std::string>& command) {
  if (command.empty()) return false;
  // Login shells may carry a leading dash in their name, so "-zsh" is trimmed to "zsh" before the
  // comparison.
  std::string_view name = ovix::paths::last_component(command.front());
  while (!name.empty() && name.front() == '-') name.remove_prefix(1);
  while (!name.empty() && name.back() == '-') name.remove_suffix(1);
  static constexpr std::string_view kShells[] = {"zsh", "bash", "fish", "sh", "ksh", "tcsh", "nu"};
  bool known = false;
  for (std::string_view s : kShells) known = known || name == s;
  if (!known) return false;
  for (std::size_t i = 1; i < command.size(); ++i) {
    const std::string& arg = command[i];
    // Only a bare interactive shell qualifies: "zsh -l" does, while "zsh -c make" or a shell given
    // a script has work of its own and does not.
    if (arg != "-l" && arg != "--login" && arg != "-i") return false;
  }
  return true;
}

Shell shell(std::optional<double> lastOutput, std::optional<double> created,
            std::optional<std::int64_t> children, bool exited, std::optional<double> parkedSince,
            double now, const Policy& policy) {
  // An unknown number of children also differs from 0, so a shell is parked or ended only when it
  // is known to have none.
  if (exited || children != 0 || !on(policy.shellPark)) return Shell::live;
  // The creation time stands in only for a session with no recorded output; with neither, its idle
  // time is unknown and it stays live.
  const std::optional<double> sign = lastOutput ? lastOutput : created;
  if (!sign) return Shell::live;
  const double idle = now - *sign;
  if (!reached(idle, policy.shellPark)) return Shell::live;
  if (!parkedSince) return Shell::park;
  // Ending needs a long idle time and a long enough parking. With park at 4 h and end at 24 h, a
  // shell first seen after 30 idle hours is only parked, and ends once it has been parked for 20
  // h.
  if (on(policy.shellEnd) && reached(idle, policy.shellEnd) &&
      reached(now - *parkedSince, policy.shellEnd - policy.shellPark)) {
    return Shell::end;
  }
  return Shell::parked;
}

bool exitedEnds(bool exited, std::optional<double> lastOutput, std::optional<double> created,
                double now, const Policy& policy) {
  if (!exited || !on(policy.exitedEnd)) return false;
  const std::optional<double> sign = lastOutput ? lastOutput : created;
  return sign && reached(now - *sign, policy.exitedEnd);
}

Ask ask(std::optional<double> lastActive, bool busy, const std::optional<std::string>& running,
        const std::optional<std::string>& installed, double now, const Policy& policy) {
  if (busy) return Ask::keep();
  // Comes before the idle rule, so an outdated tool retires the holder even with that rule off.
  // isOlder() is true only when both versions are present, which the dereferences below rely on.
  if (ClaudeVersion::isOlder(running, installed)) {
    return Ask::retiring("Claude " + *running + " \u2192 " + *installed);
  }
  if (!on(policy.askIdle) || !lastActive) return Ask::keep();
  const double idle = now - *lastActive;
  if (!reached(idle, policy.askIdle)) return Ask::keep();
  // An idle time of 90000 seconds reads "idle 25 h".
  return Ask::retiring("idle " + std::to_string(ovix::saturating_int(idle / 3600)) + " h");
}

}  // namespace mox::HolderLifecycle
