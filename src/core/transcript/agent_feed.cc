/*
 * Turns the rows of an agent transcript into short tagged lines, in two separate ways. For the
 * feed, both entries overloads push rows in order through a Walk, which keeps the latest title and
 * a bounded queue of entries until finish moves them out. For the call still waiting, pending
 * reads the raw lines itself and pairs calls with results by id. Both routes take names, inputs
 * and wording from the same helpers at the end, so a call reads alike in either. Several helpers
 * return views or references into the JSON they were given, which must outlive them.
 */
#include "core/transcript/agent_feed.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <utility>

#include "base/json_fields.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "core/transcript/agent_record.h"

namespace mox::AgentFeed {
namespace {

using Json = nlohmann::json;
using ovix::text::Trim;

constexpr std::size_t kFirstLineChars = 160;
constexpr std::size_t kMcpValueChars = 60;

// A prompt the user typed: trimmed, not blank and not a wrapped text ("<command-name>...").
std::optional<std::string> typedLine(std::string_view text) {
  // Line ends are trimmed too, so leading blank lines neither hide a "<" nor use up the first
  // line: "\n\n<x>" is still rejected.
  const std::string_view trimmed = ovix::text::trim(text, Trim::white_space_and_line_ends);
  if (trimmed.empty() || trimmed.front() == '<') return std::nullopt;
  return firstLine(trimmed);
}

class Walk {
 public:
  // Clamped before the cast: a limit of -1 would otherwise become a huge unsigned number and keep
  // every entry.
  explicit Walk(std::int64_t limit) : limit_(static_cast<std::size_t>(std::max<std::int64_t>(limit, 0))) {}

  // Takes one row and adds no entry, one, or several, since a message may hold many blocks. Rows
  // must arrive in transcript order, because both the title and the choice of which entries to
  // drop depend on it. A value of an unexpected type skips its row or block and leaves the state
  // as it was.
  void row(const Json& d) {
    const std::string* type = ovix::json::text_field(d, "type");
    if (type == nullptr) return;
    if (*type == "ai-title") {
      // A later title overwrites an earlier one; a row without a string title leaves the earlier
      // one standing.
      if (const std::string* title = ovix::json::text_field(d, "aiTitle")) title_ = *title;
      return;
    }
    const bool user = *type == "user";
    if (!user && *type != "assistant") return;
    const Json* message = ovix::json::object_field(d, "message");
    if (message == nullptr) return;
    const std::optional<double> at = AgentStream::rowTime(d);

    const Json* content = ovix::json::field(*message, "content");
    // Plain string content counts only for the user; an assistant row with a string fails the list
    // check below and adds nothing.
    if (user && content != nullptr && content->is_string()) {
      if (auto line = typedLine(content->get_ref<const std::string&>())) add(at, "SARN", std::move(*line));
      return;
    }
    if (content == nullptr || !ovix::json::is_list_of_objects(*content)) return;
    for (const Json& block : *content) {
      const std::string* kind = ovix::json::text_field(block, "type");
      if (kind == nullptr) continue;
      if (*kind == "text") {
        const std::string* text = ovix::json::text_field(block, "text");
        if (text == nullptr) continue;
        // The line is cut out before the typed check, so for a user block the "<" test looks at
        // its first line only.
        std::optional<std::string> line = firstLine(*text);
        if (!line) continue;
        if (!user) {
          add(at, "SAYS", std::move(*line));
        } else if (auto typed = typedLine(*line)) {
          add(at, "SARN", std::move(*typed));
        }
      } else if (*kind == "tool_use") {
        const std::string_view name = toolName(block);
        add(at, tag(name), summary(name, toolInput(block)));
      } else if (*kind == "tool_result" && ovix::json::is_true(block, "is_error")) {
        std::optional<std::string> line = firstLine(resultText(ovix::json::field(block, "content")));
        // The fallback keeps a failure visible when its content holds no usable text.
        add(at, "FAULT", line ? std::move(*line) : std::string("tool error"));
      }
    }
  }

  // Callable only on an expiring Walk, because it moves the title and the entries out and leaves
  // nothing to read afterwards.
  Feed finish() && {
    return Feed{std::move(title_), std::vector<Entry>(std::make_move_iterator(entries_.begin()),
                                                      std::make_move_iterator(entries_.end()))};
  }

 private:
  // Only the last `limit` entries are returned, so only they are kept.
  void add(std::optional<double> at, std::string tag, std::string text) {
    // Must come before the size test: with a limit of 0 the empty queue would match it, and
    // pop_front on an empty deque is undefined.
    if (limit_ == 0) return;
    // Makes room before adding, so the size never passes the limit: with a limit of 2, adding C to
    // A, B leaves B, C.
    if (entries_.size() == limit_) entries_.pop_front();
    entries_.push_back(Entry{at, std::move(tag), std::move(text)});
  }

  std::size_t limit_;
  std::optional<std::string> title_;
  // Oldest entry at the front, newest at the back.
  std::deque<Entry> entries_;
};

}  // namespace

Feed entries(std::string_view jsonl, std::int64_t limit) {
  Walk walk(limit);
  AgentStream::forEachRow(jsonl, [&](std::int64_t, const Json& d) { walk.row(d); });
  return std::move(walk).finish();
}

Feed entries(const std::vector<AgentStream::Row>& rows, std::int64_t limit) {
  Walk walk(limit);
  for (const AgentStream::Row& r : rows) walk.row(r.d);
  return std::move(walk).finish();
}

// Searches from the end and stops at the first usable row, which gives the same title as Walk does
// by overwriting.
std::optional<std::string> title(const std::vector<AgentStream::Row>& rows) {
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const std::string* type = ovix::json::text_field(it->d, "type");
    if (type == nullptr || *type != "ai-title") continue;
    if (const std::string* title = ovix::json::text_field(it->d, "aiTitle")) return *title;
  }
  return std::nullopt;
}

// Makes one pass that opens an entry at each call and erases it at the matching result, then looks
// for the newest one left. For calls A, B, C and a result for C only, it returns B.
std::optional<Entry> pending(std::string_view jsonl) {
  std::map<std::string, Entry, std::less<>> open;
  // Ids in the order of their calls. The map sorts by id and so can't tell which call is newest;
  // ids stay here after their result, and the final search skips them.
  std::vector<std::string> order;
  AgentStream::forEachLine(jsonl, [&](std::string_view line) {
    // A cheap test before the costly parse: both block types handled below contain "tool_", so a
    // line without it can't matter.
    if (line.find("tool_") == std::string_view::npos) return;
    const std::optional<Json> d = ovix::json::parse_object(line);
    if (!d) return;
    const Json* message = ovix::json::object_field(*d, "message");
    const Json* content = message != nullptr ? ovix::json::field(*message, "content") : nullptr;
    if (content == nullptr || !ovix::json::is_list_of_objects(*content)) return;
    const std::optional<double> at = AgentStream::rowTime(*d);
    for (const Json& block : *content) {
      const std::string* kind = ovix::json::text_field(block, "type");
      if (kind == nullptr) continue;
      if (*kind == "tool_use") {
        const std::string* id = ovix::json::text_field(block, "id");
        if (id == nullptr) continue;
        const std::string_view name = toolName(block);
        const Json& input = toolInput(block);
        const Json* asked = firstQuestion(input);
        // A question takes the place of the tool's own tag and summary. Reading the field without
        // a null check relies on firstQuestion returning only objects whose "question" is a
        // string.
        Entry entry = asked != nullptr ? Entry{at, "ASK", *ovix::json::text_field(*asked, "question")}
                                       : Entry{at, tag(name), summary(name, input)};
        // A repeated id replaces the earlier entry, and opens it again if its result had already
        // come.
        open.insert_or_assign(*id, std::move(entry));
        order.push_back(*id);
      } else if (*kind == "tool_result") {
        if (const std::string* id = ovix::json::text_field(block, "tool_use_id")) {
          if (auto it = open.find(*id); it != open.end()) open.erase(it);
        }
      }
    }
  }, AgentStream::CrLf::joins);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (auto found = open.find(*it); found != open.end()) return found->second;
  }
  return std::nullopt;
}

std::string tag(std::string_view name) {
  if (name == "Bash") return "BASH";
  if (name == "Read") return "READ";
  if (name == "Edit" || name == "MultiEdit" || name == "NotebookEdit") return "EDIT";
  if (name == "Write") return "WRITE";
  if (name == "Grep" || name == "Glob") return "SCAN";
  if (name == "WebFetch" || name == "WebSearch") return "NET";
  if (name == "Agent" || name == "Task") return "CREW";
  if (name.starts_with("mcp__")) return "LINK";
  return std::string(ovix::text::grapheme_prefix(ovix::text::to_upper(name), 6));
}

// Picks the input field that says most for each known tool and falls back to a fixed word or the
// tool's name. A field of another type counts as missing.
std::string summary(std::string_view name, const Json& input) {
  auto text = [&](std::string_view key) -> std::optional<std::string_view> {
    const std::string* value = ovix::json::text_field(input, key);
    if (value == nullptr) return std::nullopt;
    return *value;
  };
  auto or_else = [](std::optional<std::string_view> value, std::string_view fallback) {
    return std::string(value ? *value : fallback);
  };
  if (name == "Bash") {
    const std::optional<std::string_view> description = text("description");
    // A description, when present, decides alone: if it is blank the result is "shell", and the
    // command is not tried.
    return firstLine(description ? description : text("command")).value_or("shell");
  }
  if (name == "Read" || name == "Edit" || name == "MultiEdit" || name == "Write" || name == "NotebookEdit") {
    const std::optional<std::string_view> path = text("file_path");
    return std::string(path ? AgentRecord::lastComponent(*path) : name);
  }
  if (name == "Grep" || name == "Glob") return or_else(text("pattern"), name);
  if (name == "WebFetch") return or_else(text("url"), "fetch");
  if (name == "WebSearch") return or_else(text("query"), "search");
  if (name == "Agent" || name == "Task") return firstLine(text("description")).value_or("subagent");
  // Splits the name at each "_" and drops empty pieces and the first piece, "mcp". So
  // "mcp__git_hub__get_issue" becomes "git hub get issue".
  if (name.starts_with("mcp__")) {
    std::string words;
    bool first = true;
    // The last piece sets end to the size, so at becomes size + 1 and the loop ends.
    for (std::size_t at = 0; at <= name.size();) {
      std::size_t end = name.find('_', at);
      if (end == std::string_view::npos) end = name.size();
      if (end > at) {
        if (!first) {
          if (!words.empty()) words += ' ';
          words += name.substr(at, end - at);
        }
        first = false;
      }
      at = end + 1;
    }
    // The order is the priority: the first key with a string value wins and the rest are not
    // looked at.
    for (std::string_view key : {"id", "query", "path", "name", "file", "url"}) {
      if (auto value = text(key)) return words + " \u00B7 " + ovix::text::grapheme_clip(*value, kMcpValueChars);
    }
    return words;
  }
  return std::string(name);
}

std::optional<std::string> firstLine(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  // The first piece between line breaks that is not empty.
  std::size_t begin = text->size(), end = text->size();
  bool inPiece = false;
  // Skips line ends until a piece starts, then stops at the next one. For "\n\nHi\nthere" begin is
  // 2 and end is 4, giving "Hi". Without a closing break, end keeps its initial value, the size of
  // the text.
  for (std::size_t pos = 0; pos < text->size();) {
    char32_t c;
    const std::size_t len = ovix::text::scalar_at(*text, pos, c);
    const bool lineEnd = ovix::text::is_line_end(c);
    if (!inPiece && !lineEnd) {
      begin = pos;
      inPiece = true;
    } else if (inPiece && lineEnd) {
      end = pos;
      break;
    }
    pos += len;
  }
  if (!inPiece) return std::nullopt;
  const std::string_view line = ovix::text::trim(text->substr(begin, end - begin), Trim::white_space);
  // The first piece decides even when it is only white space: "  \nHi" gives nothing, not "Hi".
  if (line.empty()) return std::nullopt;
  return ovix::text::grapheme_clip(line, kFirstLineChars);
}

std::string_view toolName(const Json& block) {
  const std::string* name = ovix::json::text_field(block, "name");
  return name != nullptr ? std::string_view(*name) : std::string_view("TOOL");
}

const Json& toolInput(const Json& block) {
  // Static because the function returns a reference; a local object would be gone before the
  // caller could read it.
  static const Json empty = Json::object();
  const Json* input = ovix::json::object_field(block, "input");
  return input != nullptr ? *input : empty;
}

const Json* firstQuestion(const Json& input) {
  const Json* questions = ovix::json::array_field(input, "questions");
  // Emptiness is tested before front(), which is undefined on an empty array. One element that is
  // no object rejects the whole list.
  if (questions == nullptr || questions->empty() || !ovix::json::is_list_of_objects(*questions)) return nullptr;
  const Json& first = questions->front();
  return ovix::json::text_field(first, "question") != nullptr ? &first : nullptr;
}

std::optional<std::string_view> resultText(const Json* content) {
  if (content == nullptr) return std::nullopt;
  if (content->is_string()) return std::string_view(content->get_ref<const std::string&>());
  if (!ovix::json::is_list_of_objects(*content)) return std::nullopt;
  // Blocks without a string "text" are passed over, so text after them is still found.
  for (const Json& block : *content) {
    if (const std::string* text = ovix::json::text_field(block, "text")) return std::string_view(*text);
  }
  return std::nullopt;
}

}  // namespace mox::AgentFeed
