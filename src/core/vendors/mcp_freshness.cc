/*
 * Recognises MCP server processes by their arguments and judges whether each runs the code on
 * disk. launch() yields a name and an entry path, and its `interpreted` flag tells which judgement
 * fits: script() by times, or compiled() by the inodes parseLsof() collected. The caller puts the
 * verdicts into Server values, and summary() sorts the stale ones by the name rules in heals() and
 * marksTab(). No state is kept between calls.
 */
#include "core/vendors/mcp_freshness.h"

#include <charconv>

#include "base/numbers.h"
#include "base/paths.h"
#include "base/text/case_map.h"

namespace mox::McpFreshness {
namespace {

std::string lowerComponent(std::string_view path) {
  return ovix::text::to_lower(ovix::paths::last_component(path));
}

// A text shorter than the prefix is simply unequal, because substr stops at the end of the text.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The whole name is python[0-9.]*, node, bun, deno, ruby, perl, sh, bash or zsh. A fixed set of
// ASCII words needs no regular expression engine.
bool isInterpreter(std::string_view name) {
  // Expects a lower-cased name. "python" and "python3.12" pass, "python3-config" fails at the "-".
  if (startsWith(name, "python")) {
    for (char c : name.substr(6)) {
      if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
    }
    return true;
  }
  static constexpr std::string_view kWords[] = {"node", "bun", "deno", "ruby",
                                                "perl", "sh",  "bash", "zsh"};
  for (std::string_view w : kWords) {
    if (name == w) return true;
  }
  return false;
}

}  // namespace

std::string_view rawValue(State s) {
  switch (s) {
    case State::current:
      return "current";
    case State::stale:
      return "stale";
    case State::unmeasured:
      // Leaves the switch for the shared return, which also covers a value outside the
      // enumeration.
      break;
  }
  return "unmeasured";
}

std::optional<State> state(std::string_view raw) {
  // Searches through rawValue() so both directions use the same words; a new state must be added
  // to this list as well.
  for (State s : {State::current, State::stale, State::unmeasured}) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

// The qualification is needed: inside the class the member heals() hides the free function of that
// name.
bool Server::heals() const { return McpFreshness::heals(name); }

std::optional<Launch> launch(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += argv[i];
  }
  // Checked before anything else, so a shell carrying a snapshot path is refused even when another
  // argument mentions "mcp".
  if (joined.find(".claude/shell-snapshots/") != std::string::npos) return std::nullopt;
  bool hint = false;
  for (const std::string& arg : argv) {
    // Only the last path component counts: "/opt/mcp/server" gives no hint, "/opt/bin/qiv-mcp"
    // does. The hint may come from a later argument, yet a compiled launch still takes its name
    // and entry from the first.
    hint = hint || lowerComponent(arg).find("mcp") != std::string::npos;
  }
  if (!hint) return std::nullopt;
  if (!isInterpreter(lowerComponent(argv[0]))) return Launch{name(argv[0]), argv[0], false};
  if (argv.size() < 2 || startsWith(argv[1], "-")) return std::nullopt;
  return Launch{name(argv[1]), argv[1], true};
}

// The extension goes first so that the suffix stands at the end: "/opt/Foo-MCP.js" becomes
// "Foo-MCP", then "Foo", with its case kept. At most one suffix is cut, so "a-mcp-mcp" gives
// "a-mcp", and a name that is nothing but a suffix stays whole.
std::string name(std::string_view path) {
  std::string_view base = ovix::paths::last_component(path);
  const std::size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) base = base.substr(0, dot);
  static constexpr std::string_view kSuffixes[] = {"-mcp-server", "_mcp_server", "-mcp", "_mcp"};
  for (std::string_view suffix : kSuffixes) {
    // The suffixes are ASCII, so the name ends with one in any case exactly when its last bytes
    // lower to it, and the cut falls on those bytes of the original.
    if (suffix.size() < base.size() &&
        ovix::text::to_lower(base.substr(base.size() - suffix.size())) == suffix) {
      return std::string(base.substr(0, base.size() - suffix.size()));
    }
  }
  return std::string(base);
}

bool isTarnelWrapper(const std::vector<std::string>& argv) {
  if (argv.size() < 2) return false;
  if (ovix::paths::last_component(argv[0]) != "tarnel" || argv[1] != "run") return false;
  for (const std::string& arg : argv) {
    if (arg == "--") return true;
  }
  return false;
}

std::map<std::int64_t, std::set<std::uint64_t>> parseLsof(std::string_view text) {
  std::map<std::int64_t, std::set<std::uint64_t>> out;
  // The set of the process whose lines are being read. The pointer stays valid while pids are
  // added, because std::map does not move its elements.
  std::set<std::uint64_t>* current = nullptr;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty()) continue;
    const std::string_view rest = line.substr(1);
    if (line[0] == 'p') {
      std::optional<std::int64_t> pid = ovix::text::parse_int(rest);
      // An unreadable pid clears `current`, so the inodes after it are not credited to the process
      // before. A readable pid gets an entry even when no inode follows, and a repeated pid adds
      // to its earlier set.
      current = pid ? &out[*pid] : nullptr;
    } else if (line[0] == 'i' && current) {
      std::uint64_t inode = 0;
      auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), inode);
      // The digits must fill the rest of the line: "i12" adds 12, while "i12x" or a number too
      // large for 64 bits is dropped.
      if (!rest.empty() && ec == std::errc() && end == rest.data() + rest.size()) {
        current->insert(inode);
      }
    }
  }
  return out;
}

Verdict compiled(std::optional<std::uint64_t> entryInode,
                 const std::optional<std::set<std::uint64_t>>& mapped) {
  if (!entryInode) return {State::unmeasured, "entry_unreadable"};
  // An empty set counts as unreadable rather than as a mismatch, so a process for which no inode
  // was listed is not called stale.
  if (!mapped || mapped->empty()) return {State::unmeasured, "mapped_inode_unreadable"};
  return {mapped->count(*entryInode) ? State::current : State::stale, "inode"};
}

Verdict script(std::optional<double> newest, std::optional<double> started) {
  if (!newest) return {State::unmeasured, "entry_unreadable"};
  if (!started) return {State::unmeasured, "start_unknown"};
  // With a start at 100, code from 102 is still current and code from 102.5 is stale.
  return {*newest > *started + 2 ? State::stale : State::current, "mtime_vs_start"};
}

bool heals(std::string_view name) { return name == "qiv"; }

bool marksTab(std::string_view name) { return name != "mox"; }

Summary summary(const std::vector<Server>& servers) {
  // Sets merge several processes of one server and give the sorted order. Since healing depends on
  // the name alone, no name can land in both lists.
  std::set<std::string> resume;
  std::set<std::string> healing;
  for (const Server& s : servers) {
    if (s.state != State::stale || !marksTab(s.name)) continue;
    (s.heals() ? healing : resume).insert(s.name);
  }
  return {{resume.begin(), resume.end()}, {healing.begin(), healing.end()}};
}

}  // namespace mox::McpFreshness
