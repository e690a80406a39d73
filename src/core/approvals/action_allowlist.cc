/*
 * Reads the allowlist file line by line as a small subset of TOML: [[action]] headers and keys
 * whose value is a quoted string or an array of them on the same line. parse() collects keys into
 * the open table, and close_table() judges that table when the next header or the end of the text
 * arrives. Faults become problem lines and reading goes on, so one bad table does not cost the
 * others.
 */
#include "core/approvals/action_allowlist.h"

#include <map>
#include <variant>

#include "base/files.h"
#include "base/paths.h"
#include "base/text/char_class.h"
#include "base/utf8.h"
#include "core/approvals/presence_proof.h"
#include "core/common/user_folders.h"

namespace mox::ActionAllowlist {

namespace {

// Spaces and tabs (Unicode category Zs and U+0009) off both ends.
std::string_view trim_blank(std::string_view text) {
  return ovix::text::trim(text, ovix::text::Trim::white_space);
}

using Value = std::variant<std::string, std::vector<std::string>>;

// One open [[action]] table: its keys and the line of its header.
struct Table {
  // A key given twice keeps its last readable value. The transparent comparison lets string_key()
  // look up a string_view without building a string.
  std::map<std::string, Value, std::less<>> keys;
  std::size_t header_line = 0;
};

std::string line_prefix(std::size_t number) { return "line " + std::to_string(number) + ": "; }

// Null means either a missing key or one holding an array; callers treat the two alike.
const std::string* string_key(const Table& table, std::string_view key) {
  const auto it = table.keys.find(key);
  return it == table.keys.end() ? nullptr : std::get_if<std::string>(&it->second);
}

// Checks a table as it closes: appends its entry, or one problem numbered with its header line.
void close_table(const Table& table, Read& out) {
  const std::string* project = string_key(table, "project");
  const std::string* name = string_key(table, "name");
  const std::string at = line_prefix(table.header_line);
  // The first failed check returns, so a table yields at most one problem here even when several
  // keys are wrong.
  if (project == nullptr || name == nullptr || !PresenceProof::isId(*project, 64) ||
      !PresenceProof::isId(*name, 64)) {
    out.problems.push_back(at + "project and name must be [a-z0-9-_], 1\u2013" "64");
    return;
  }
  const std::vector<std::string>* run = nullptr;
  if (const auto it = table.keys.find("run"); it != table.keys.end()) {
    run = std::get_if<std::vector<std::string>>(&it->second);
  }
  // Rejects a missing run, a plain string such as run = "ls", an empty array and an array with an
  // empty element.
  bool run_ok = run != nullptr && !run->empty();
  for (std::size_t i = 0; run_ok && i < run->size(); ++i) run_ok = !(*run)[i].empty();
  if (!run_ok) {
    out.problems.push_back(at + "run must be a non-empty array of strings (an argv, never a "
                                "shell string)");
    return;
  }
  // Compares only with accepted entries, so a table rejected earlier does not reserve its name.
  // This keeps each project and name pair unique, which approve() relies on when it stops at the
  // first match.
  for (const ActionEntry& earlier : out.entries) {
    if (earlier.project == *project && earlier.name == *name) {
      out.problems.push_back(at + "duplicate " + *project + "/" + *name + ", first kept");
      return;
    }
  }
  out.entries.push_back(ActionEntry{*project, *name, *run});
}

}  // namespace

std::string defaultPath(std::string_view home) {
  return ovix::paths::join(home, ".config/mox/actions.toml");
}

std::string defaultPath() { return defaultPath(home_folder()); }

Read load(const std::string& path) {
  const std::optional<std::string> text = ovix::files::read_all(path);
  // A missing file and one that is not UTF-8 both read as an empty list, with no problem reported.
  if (!text || !ovix::utf8::is_valid(*text)) return {};
  return parse(*text);
}

Read parse(std::string_view text) {
  Read out;
  std::optional<Table> table;
  std::size_t number = 0;
  // Running while start equals the size handles a last line without a line feed. After a final
  // line feed it adds one empty line, which is skipped.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++number;
    const std::string_view line = trim_blank(stripComment(text.substr(start, end - start)));
    start = end + 1;
    if (line.empty()) continue;
    if (line == "[[action]]") {
      if (table) close_table(*table, out);
      table = Table{{}, number};
      continue;
    }
    const std::size_t eq = line.find('=');
    // Catches keys ahead of the first header and lines without "=".
    if (!table || eq == std::string_view::npos) {
      out.problems.push_back(line_prefix(number) + "not understood");
      continue;
    }
    // Key names are not checked: an unknown one is stored and then ignored when the table closes.
    const std::string key(trim_blank(line.substr(0, eq)));
    const std::string_view value = trim_blank(line.substr(eq + 1));
    if (std::optional<std::string> s = quoted(value)) {
      table->keys[key] = std::move(*s);
    } else if (std::optional<std::vector<std::string>> list = array(value)) {
      table->keys[key] = std::move(*list);
    } else {
      out.problems.push_back(line_prefix(number) + key + " value not understood");
    }
  }
  // No header follows the last table, so without this call its action would be lost.
  if (table) close_table(*table, out);
  return out;
}

std::string_view stripComment(std::string_view line) {
  bool inside = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Each quote flips the state, with no notion of an escaped quote; quoted() matches this by
    // refusing backslashes. From name = "a#b" # x only the second "#" starts a comment.
    if (line[i] == '"') {
      inside = !inside;
    } else if (line[i] == '#' && !inside) {
      return line.substr(0, i);
    }
  }
  return line;
}

std::optional<std::string> quoted(std::string_view value) {
  // The size check stops a lone quote from serving as both the opening and the closing one.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  const std::string_view inner = value.substr(1, value.size() - 2);
  if (inner.find_first_of("\"\\") != std::string_view::npos) return std::nullopt;
  return std::string(inner);
}

std::optional<std::vector<std::string>> array(std::string_view value) {
  if (value.size() < 2 || value.front() != '[' || value.back() != ']') return std::nullopt;
  const std::string_view inner = trim_blank(value.substr(1, value.size() - 2));
  std::vector<std::string> out;
  // Empty brackets give an empty list, not a failure; whether that is acceptable is left to
  // close_table().
  if (inner.empty()) return out;
  for (std::size_t start = 0; start <= inner.size();) {
    // Splits at every comma, even inside quotes, so ["a,b"] breaks into two pieces that are not
    // quoted strings and the whole value reads as nothing.
    std::size_t comma = inner.find(',', start);
    if (comma == std::string_view::npos) comma = inner.size();
    const std::string_view piece = inner.substr(start, comma - start);
    start = comma + 1;
    // Lets a trailing comma pass: ["a",] gives one element. A piece of blanks alone is not empty,
    // so ["a", ,"b"] fails in quoted().
    if (piece.empty()) continue;
    std::optional<std::string> element = quoted(trim_blank(piece));
    if (!element) return std::nullopt;
    out.push_back(std::move(*element));
  }
  return out;
}

}  // namespace mox::ActionAllowlist
