// When an idle holder gives way. Holders keep sessions alive when nobody watches them; this is
// the policy a front end evaluates for each holder it knows:
//   - an idle terminal shell with nothing running under it is parked, and later ended;
//   - a session whose process has exited has its holder ended after a while;
//   - an agent holder is retired when it sat idle too long, or at once when it runs an older
//     version of the agent tool than the one installed now (never while the agent works).
// The thresholds come from settings in hours ("lifecycle.ask.idle", "lifecycle.shell.park",
// "lifecycle.shell.end", "lifecycle.exited.end"). The functions only answer: the front end
// measures the inputs (times are seconds since the epoch) and parks or ends the holder itself.
//
// A threshold of zero or less switches its rule off, and so does one that is not a number. A
// time that is not a number never parks, ends or retires anything.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mox::HolderLifecycle {

// The thresholds, in seconds.
struct Policy {
  double askIdle = 3600;     // an agent holder idle this long is retired
  double shellPark = 28800;  // an idle shell this long is parked
  double shellEnd = 86400;   // an idle shell this long is ended, once parked long enough
  double exitedEnd = 3600;   // a session whose process exited is ended after this long

  Policy() = default;
  // The defaults, with each of the four settings present in `hours` taken in hours (times
  // 3600). Other keys are ignored; no range check (a negative value switches the rule off).
  explicit Policy(const std::map<std::string, double>& hours);

  bool operator==(const Policy&) const = default;
};

// The decision for a shell holder.
enum class Shell {
  live,    // leave it running
  park,    // park it now
  parked,  // it is parked; leave it so
  end,     // end the holder
};

// The decision for an agent holder: retire with a reason, or keep (no reason).
struct Ask {
  std::optional<std::string> retire;  // the reason; absent means keep

  static Ask keep() { return {}; }
  static Ask retiring(std::string reason) { return {std::move(reason)}; }
  bool operator==(const Ask&) const = default;
};

// Whether a command line is a bare interactive shell: its first word's last path component,
// with every "-" trimmed from both ends, is one of zsh, bash, fish, sh, ksh, tcsh, nu, and every
// further word is "-l", "--login" or "-i". An empty command line is none.
bool isShell(const std::vector<std::string>& command);

// The decision for a shell holder, first rule that applies:
//   1. live when the process exited, the number of processes under the shell is unknown or
//      not 0, or parking is off;
//   2. live when neither the last output nor the start time is known (the last output wins);
//   3. live while idle (now minus that time) is less than shellPark;
//   4. park when not parked yet;
//   5. end when shellEnd is on, idle is at least shellEnd and the holder has been parked at
//      least shellEnd minus shellPark;
//   6. otherwise parked.
Shell shell(std::optional<double> lastOutput, std::optional<double> created,
            std::optional<std::int64_t> children, bool exited, std::optional<double> parkedSince,
            double now, const Policy& policy);

// Whether the holder of a session whose process exited is ended: exitedEnd is on and at least
// that long has passed since the last output, or the start when there was none.
bool exitedEnds(bool exited, std::optional<double> lastOutput, std::optional<double> created,
                double now, const Policy& policy);

// The decision for an agent holder, first rule that applies:
//   1. keep while busy;
//   2. retire "Claude <running> → <installed>" when the running tool is older than the one
//      installed (ClaudeVersion::isOlder), however recently the agent was active;
//   3. keep when askIdle is off, the last activity is unknown, or idle is less than askIdle;
//   4. retire "idle <whole hours> h".
Ask ask(std::optional<double> lastActive, bool busy, const std::optional<std::string>& running,
        const std::optional<std::string>& installed, double now, const Policy& policy);

}  // namespace mox::HolderLifecycle
