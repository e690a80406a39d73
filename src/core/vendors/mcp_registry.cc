/*
 * Answers whether one named server is registered, from three kinds of list output. The JSON forms
 * go through readList() and readItem() into a common record that judge() compares; the text table
 * is cut by lines(), word() and parseAgyRow(). An empty optional means the output was not
 * understood and is kept apart from Entry::none throughout. The JSON lists are checked whole
 * before the search, while the table is checked only as far as the matching row.
 */
#include "core/vendors/mcp_registry.h"

#include <nlohmann/json.hpp>

#include "base/text/char_class.h"
#include "base/utf8.h"

namespace mox::McpRegistry {
namespace {

using nlohmann::json;

constexpr std::string_view kEmptySentence = "No MCP servers configured.";

// A registration as read from a JSON list; nothing in `command` when the tool printed none.
struct Registered {
  std::string name;
  std::optional<std::string> command;
  std::vector<std::string> args;
};

std::optional<json> parse(std::string_view bytes) {
  // The last argument turns exceptions off, so malformed input comes back as a discarded value
  // instead of a throw.
  json doc = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

// Reads an optional member of the given shape: absent and null are fine, any other type fails.
bool optionalText(const json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Absent args leave the list empty and so equal an expected empty list. A failure may leave `out`
// partly filled; readList() then drops the whole list, so the partial item is not used.
bool optionalArgs(const json& object, std::vector<std::string>& out) {
  auto it = object.find("args");
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  for (const json& arg : *it) {
    if (!arg.is_string()) return false;
    out.push_back(arg.get<std::string>());
  }
  return true;
}

// The element's name, and its command and args from the element itself (grok) or from its
// "transport" (codex); false when a member is missing or has the wrong shape.
bool readItem(const json& element, bool codexShape, Registered& out) {
  if (!element.is_object()) return false;
  auto name = element.find("name");
  if (name == element.end() || !name->is_string()) return false;
  out.name = name->get<std::string>();
  const json* source = &element;
  if (codexShape) {
    auto transport = element.find("transport");
    if (transport == element.end() || !transport->is_object()) return false;
    source = &*transport;
    // Read for its shape only: a "type" that is neither text nor null fails the item, but its
    // value is not kept. A transport without a command is therefore accepted here and becomes
    // Entry::other in judge().
    std::optional<std::string> type;
    if (!optionalText(*source, "type", type)) return false;
  }
  return optionalText(*source, "command", out.command) && optionalArgs(*source, out.args);
}

std::optional<std::vector<Registered>> readList(std::string_view bytes, bool codexShape) {
  std::optional<json> doc = parse(bytes);
  if (!doc || !doc->is_array()) return std::nullopt;
  std::vector<Registered> out;
  for (const json& element : *doc) {
    Registered item;
    // One bad element voids the list. Skipping it could turn an unreadable registration of the
    // wanted server into Entry::none.
    if (!readItem(element, codexShape, item)) return std::nullopt;
    out.push_back(std::move(item));
  }
  return out;
}

// The first item with the name decides, and later duplicates are not looked at. Arguments are
// compared one by one, so a single "a b" differs from "a" followed by "b".
Entry judge(const std::vector<Registered>& list, std::string_view name, std::string_view command,
            const std::vector<std::string>& args) {
  for (const Registered& item : list) {
    if (item.name != name) continue;
    return item.command && *item.command == command && item.args == args ? Entry::current
                                                                         : Entry::other;
  }
  return Entry::none;
}

bool saysEmpty(std::string_view text) {
  using ovix::text::Trim;
  // Compares the beginning only, so the sentence still counts when more text follows it.
  return ovix::text::trim(text, Trim::white_space_and_line_ends).substr(0, kEmptySentence.size()) ==
         kEmptySentence;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Non-empty pieces between line-break characters (LF, VT, FF, CR, NEL, LS, PS).
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Walks whole characters, so a line end of several bytes is skipped entirely through `len`. CR
  // LF yields an empty piece between the two, which the length test drops.
  ovix::text::for_each_scalar(text, [&](char32_t c, std::size_t pos, std::size_t len) {
    if (!ovix::text::is_line_end(c)) return;
    if (pos > start) out.push_back(text.substr(start, pos - start));
    start = pos + len;
  });
  // Keeps a last line that has no line end.
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// The next run of non-blanks after skipping blanks; empty when the line has none left.
std::string_view word(std::string_view& rest) {
  std::size_t begin = 0;
  while (begin < rest.size() && isBlank(rest[begin])) ++begin;
  std::size_t end = begin;
  while (end < rest.size() && !isBlank(rest[end])) ++end;
  std::string_view out = rest.substr(begin, end - begin);
  // Moves the caller's view past the word, so repeated calls walk the columns: "  NAME TYPE"
  // returns "NAME" and leaves " TYPE".
  rest.remove_prefix(end);
  return out;
}

}  // namespace

std::optional<Entry> codex(std::string_view listJSON, std::string_view name,
                           std::string_view command, const std::vector<std::string>& args) {
  // There is no fallback to the sentence here: codex output that is not a JSON array is unknown.
  std::optional<std::vector<Registered>> list = readList(listJSON, true);
  if (!list) return std::nullopt;
  return judge(*list, name, command, args);
}

std::optional<Entry> grok(std::string_view list, std::string_view name, std::string_view command,
                          const std::vector<std::string>& args) {
  if (std::optional<std::vector<Registered>> read = readList(list, false)) {
    return judge(*read, name, command, args);
  }
  // Reached when the output is no readable JSON list. The bytes must be valid UTF-8 before the
  // sentence is looked for, and a JSON array with a bad element ends as unknown.
  if (!ovix::utf8::is_valid(list)) return std::nullopt;
  if (saysEmpty(list)) return Entry::none;
  return std::nullopt;
}

std::optional<Entry> agy(std::string_view listText, std::string_view name,
                         std::string_view command, const std::vector<std::string>& args) {
  // Has to precede the table reading, where the sentence would fail the header check and come out
  // as unknown.
  if (saysEmpty(listText)) return Entry::none;
  std::vector<std::string_view> table;
  for (std::string_view line : lines(listText)) {
    bool blank = true;
    for (char c : line) blank = blank && isBlank(c);
    if (!blank) table.push_back(line);
  }
  // Blank output is unknown, not an empty registry.
  if (table.empty()) return std::nullopt;

  static constexpr std::string_view kHeader[] = {"NAME", "TYPE", "STATUS", "COMMAND/URL"};
  std::string_view header = table.front();
  for (std::string_view want : kHeader) {
    if (word(header) != want) return std::nullopt;
  }
  // A fifth header column means a different layout, in which the command could no longer be taken
  // as the rest of the row.
  if (!word(header).empty()) return std::nullopt;

  std::string expected(command);
  // The command "npx" with arguments "-y" and "x" becomes "npx -y x". Spacing inside the printed
  // column matters, since parseAgyRow() trims only its ends.
  for (const std::string& arg : args) expected += " " + arg;
  for (std::size_t i = 1; i < table.size(); ++i) {
    std::optional<std::pair<std::string, std::string>> row = parseAgyRow(table[i]);
    // An unreadable row before the match makes the answer unknown, because it might have been the
    // wanted one.
    if (!row) return std::nullopt;
    if (row->first != name) continue;
    return row->second == expected ? Entry::current : Entry::other;
  }
  // Every row was readable and none had the name; a table with only its header ends here too.
  return Entry::none;
}

std::optional<std::pair<std::string, std::string>> parseAgyRow(std::string_view line) {
  std::string_view rest = line;
  const std::string_view name = word(rest);
  const std::string_view type = word(rest);
  const std::string_view status = word(rest);
  // What three word() calls leave over is the command with its inner blanks: "qiv  stdio  ok  npx
  // -y x " gives "qiv" and "npx -y x".
  std::string_view commandText = rest;
  while (!commandText.empty() && isBlank(commandText.front())) commandText.remove_prefix(1);
  while (!commandText.empty() && isBlank(commandText.back())) commandText.remove_suffix(1);
  if (name.empty() || type.empty() || status.empty() || commandText.empty()) return std::nullopt;
  return std::pair{std::string(name), std::string(commandText)};
}

}  // namespace mox::McpRegistry
