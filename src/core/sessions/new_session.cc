/*
 * Finds which agent tools are installed and turns a chosen kind into a plan for starting it. A
 * fixed shell command is built from the kinds' executable names, its output is cut into lines and
 * reduced to a set of names, and that set filters the menu. One table of raw values feeds the
 * probe, the titles, the lanes and the command lines, so changing a value there changes them all.
 */
#include "core/sessions/new_session.h"

#include "base/paths.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"

namespace mox::NewSession {
namespace {

// Indexed by the enum's value, so the order must follow Kind exactly: Kind::sorl is 2 and picks
// "sorl".
constexpr std::string_view kRaw[] = {"grok", "codex", "sorl", "agy", "shell"};

// The login shell when the user's shell path is no absolute path.
constexpr std::string_view kDefaultShell = "/bin/zsh";

std::string build_probe() {
  std::string command;
  for (Kind kind : allCases()) {
    const auto name = binary(kind);
    if (!name) continue;
    if (!command.empty()) command += "; ";
    command += "command -v ";
    command += *name;
  }
  return command;
}

void take_line(std::string_view line, std::set<std::string>& names) {
  // The first character must be the slash itself, not a slash carrying a combining mark.
  if (!line.starts_with('/') || !ovix::text::is_grapheme_boundary(line, 1)) return;
  names.emplace(ovix::paths::last_component(line));
}

}  // namespace

const std::vector<Kind>& allCases() {
  // Built once on first use, which C++ makes thread-safe; the returned reference stays valid while
  // the program runs.
  static const std::vector<Kind> kinds = {Kind::grok, Kind::codex, Kind::sorl, Kind::agy,
                                          Kind::shell};
  return kinds;
}

std::string_view rawValue(Kind kind) { return kRaw[static_cast<int>(kind)]; }

std::optional<Kind> fromRaw(std::string_view raw) {
  for (Kind kind : allCases()) {
    if (rawValue(kind) == raw) return kind;
  }
  return std::nullopt;
}

std::string title(Kind kind) { return ovix::text::to_upper(rawValue(kind)); }

std::optional<std::string_view> binary(Kind kind) {
  if (kind == Kind::shell) return std::nullopt;
  return rawValue(kind);
}

bool hasLane(Kind kind) {
  return kind == Kind::grok || kind == Kind::codex || kind == Kind::sorl;
}

const std::string& probe() {
  static const std::string command = build_probe();
  return command;
}

std::set<std::string> found(std::string_view output) {
  std::set<std::string> names;
  std::size_t start = 0;
  ovix::text::for_each_scalar(output, [&](char32_t c, std::size_t pos, std::size_t len) {
    // Each line end closes the piece that began at `start`. In "/bin/grok\r\n" the CR closes the
    // path and the LF closes an empty piece, which `take_line` drops.
    if (!ovix::text::is_line_end(c)) return;
    take_line(output.substr(start, pos - start), names);
    start = pos + len;
  });
  // Takes the last line when no line end follows it, as when the probe was cut off; otherwise this
  // piece is empty.
  take_line(output.substr(start), names);
  return names;
}

std::vector<Kind> offered(const std::set<std::string>& found) {
  std::vector<Kind> kinds;
  for (Kind kind : allCases()) {
    const auto name = binary(kind);
    // Only the shell has no executable name, so it is offered even when `found` is empty.
    if (!name || found.contains(std::string(*name))) kinds.push_back(kind);
  }
  return kinds;
}

Plan plan(Kind kind, bool laneHolder, std::string_view shell) {
  if (kind == Kind::shell) {
    const std::string_view path = shell.starts_with('/') ? shell : kDefaultShell;
    return Terminal{{std::string(path), "-l"}};
  }
  // Both conditions are needed: agy has no lane and gets a terminal even when a lane holder is
  // there.
  if (laneHolder && hasLane(kind)) return Lane{std::string(rawValue(kind))};
  return Terminal{{std::string(rawValue(kind))}};
}

std::string crew(Kind kind, std::string_view project) {
  if (kind == Kind::shell) return "SHELL";
  return ovix::text::to_upper(project) + "\u00B7" + title(kind);
}

bool hasWindroveTab(const std::vector<std::string>& command) {
  // The empty test must come first, as `front` on an empty vector is undefined.
  return command.empty() || ovix::paths::last_component(command.front()) == "claude";
}

std::set<std::string> installed(const Environment& env, double timeout) {
  RunRequest request;
  request.command.argv = {"/bin/sh", "-c", probe()};
  request.command.env = env;
  request.stdin_mode = Input::null_device;
  request.stderr_mode = ErrorOutput::discard;
  request.timeout = timeout;
  // A handful of paths; more is no answer to this question.
  request.max_stdout = std::size_t{1} << 20;
  const RunResult result = run(request);
  // The exit status is not consulted: the shell returns that of the last `command -v`, so a
  // missing agy would look like failure even though grok was found.
  if (!result.started) return {};
  return found(result.out);
}

}  // namespace mox::NewSession
