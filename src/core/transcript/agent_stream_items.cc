/*
 * Turns the rows of a transcript into display items in one forward pass. Walk takes the rows one
 * at a time, appends items to a single list, and goes back to earlier items when a tool result or
 * a command's output arrives, so rows must come in transcript order. Edit summaries are inserted
 * once the walk is done, and only then is the list cut to the limit. Both forms of input share
 * this path and differ just in how they supply the rows.
 */
#include "core/transcript/agent_stream_items.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/json_fields.h"
#include "base/saturating.h"
#include "base/text/char_class.h"
#include "core/transcript/agent_feed.h"

namespace mox::AgentStream {
namespace {

using Json = nlohmann::json;
using ovix::text::Trim;

std::string rowId(std::int64_t n) { return "l" + std::to_string(n); }
// Block 2 of row 7 gets "l7.2". The index counts skipped blocks too, so an id does not depend on
// which other blocks yield items.
std::string blockId(std::int64_t n, std::size_t j) { return rowId(n) + "." + std::to_string(j); }

Item report(std::string id, std::optional<double> at, Subagents::Handback handback) {
  Item item(std::move(id), Kind::tool, "SUBAGENT", at, "subagent report", std::nullopt, {}, false, false);
  item.handback = std::move(handback);
  return item;
}

class Walk {
 public:
  void row(std::int64_t n, const Json& d) {
    const std::string* type = ovix::json::text_field(d, "type");
    if (type == nullptr) return;
    if (*type == "attachment") {
      attachment(n, d);
      return;
    }
    const bool user = *type == "user";
    if (!user && *type != "assistant") return;
    const Json* message = ovix::json::object_field(d, "message");
    if (message == nullptr) return;
    const std::optional<double> at = rowTime(d);
    const Json* content = ovix::json::field(*message, "content");
    // A user row may carry its content as one string, which yields at most one item named after
    // the row, or as a list of blocks, whose items are named by block.
    if (user && content != nullptr && content->is_string()) {
      userText(n, at, content->get_ref<const std::string&>());
      return;
    }
    if (content == nullptr || !ovix::json::is_list_of_objects(*content)) return;
    blocks(n, at, user, *content);
  }

  // Callable on an rvalue only, because it moves the items out and the positions recorded during
  // the walk then mean nothing.
  std::vector<Item> finish(std::int64_t limit) && {
    // Summaries come before the cut, so a turn cut in the middle still shows the totals of all its
    // edits. They also count towards the limit: 5 items with a limit of 2 lose the first 3.
    std::vector<Item> all = withEditSummaries(std::move(items_));
    const std::size_t keep = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    if (all.size() > keep) all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(keep));
    return all;
  }

 private:
  void attachment(std::int64_t n, const Json& d) {
    const Json* attachment = ovix::json::object_field(d, "attachment");
    if (attachment == nullptr) return;
    const std::string* type = ovix::json::text_field(*attachment, "type");
    const std::string* prompt = ovix::json::text_field(*attachment, "prompt");
    // A queued command yields an item just when its prompt parses as a hand-back; any other prompt
    // queued this way is passed over.
    if (type == nullptr || *type != "queued_command" || prompt == nullptr) return;
    if (auto handback = Subagents::handback(*prompt)) {
      items_.push_back(report(rowId(n), rowTime(d), std::move(*handback)));
    }
  }

  void userText(std::int64_t n, std::optional<double> at, std::string_view s) {
    // The first match wins, so a text holding a command name is never shown as a prompt as well.
    if (auto handback = Subagents::handback(s)) {
      items_.push_back(report(rowId(n), at, std::move(*handback)));
    } else if (auto name = tagged(s, "command-name")) {
      std::string text = std::move(*name);
      if (auto args = tagged(s, "command-args")) text += " " + *args;
      lastCommand_ = items_.size();
      items_.emplace_back(rowId(n), Kind::cmd, "CMD", at, std::move(text), std::nullopt, std::vector<std::string>{},
                          false, false);
    } else if (auto output = tagged(s, "local-command-stdout")) {
      // Output fills the newest command once. A second output, or one before any command, is
      // dropped here and does not go on to be tried as a prompt.
      if (lastCommand_ && !items_[*lastCommand_].detail) items_[*lastCommand_].detail = clip(*output);
    } else if (auto prompt = sarn(s)) {
      items_.emplace_back(rowId(n), Kind::sarn, "SARN", at, std::move(*prompt), std::nullopt,
                          std::vector<std::string>{}, false, false);
    }
  }

  void blocks(std::int64_t n, std::optional<double> at, bool user, const Json& content) {
    // Images are gathered before the blocks are walked, so a picture that follows the text in the
    // row still reaches the prompt. If no block becomes a prompt, the images are not shown.
    std::vector<std::string> images;
    for (const Json& block : content) {
      if (auto data = image(block)) images.push_back(std::move(*data));
    }
    for (std::size_t j = 0; j < content.size(); ++j) {
      const Json& block = content[j];
      const std::string* kind = ovix::json::text_field(block, "type");
      if (kind == nullptr) continue;
      if (*kind == "text") {
        const std::string* text = ovix::json::text_field(block, "text");
        if (text == nullptr) continue;
        if (user) {
          userBlock(n, j, at, *text, images);
        } else {
          const std::string_view trimmed = ovix::text::trim(*text, Trim::white_space_and_line_ends);
          if (!trimmed.empty()) {
            items_.emplace_back(blockId(n, j), Kind::says, "SAYS", at, clip(trimmed), std::nullopt,
                                std::vector<std::string>{}, false, false);
          }
        }
      } else if (*kind == "tool_use") {
        toolUse(n, j, at, block);
      } else if (*kind == "tool_result") {
        toolResult(block);
      }
    }
  }

  // A text block of the user's: a hand-back, or a prompt; the row's images go with its first
  // prompt (`images` is emptied then).
  void userBlock(std::int64_t n, std::size_t j, std::optional<double> at, std::string_view text,
                 std::vector<std::string>& images) {
    if (auto handback = Subagents::handback(text)) {
      items_.push_back(report(blockId(n, j), at, std::move(*handback)));
      return;
    }
    const std::string_view trimmed = ovix::text::trim(text, Trim::white_space_and_line_ends);
    // The test runs on the trimmed text, so a wrapped block with leading spaces is refused too.
    if (trimmed.empty() || trimmed.front() == '<') return;
    Item& item = items_.emplace_back(blockId(n, j), Kind::sarn, "SARN", at, clip(trimmed), std::nullopt,
                                     std::vector<std::string>{}, false, false);
    item.images = std::exchange(images, {});
  }

  void toolUse(std::int64_t n, std::size_t j, std::optional<double> at, const Json& block) {
    const std::string_view name = AgentFeed::toolName(block);
    const Json& input = AgentFeed::toolInput(block);
    const std::string* ownId = ovix::json::text_field(block, "id");
    // A call without an id is filed under its block id and stays open unless a result names that
    // very id.
    std::string id = ownId != nullptr ? *ownId : blockId(n, j);

    // Read before the append, so it is the index the new item will have.
    const std::size_t position = items_.size();
    if (const Json* question = AgentFeed::firstQuestion(input)) {
      std::vector<std::string> options;
      if (const Json* list = ovix::json::array_field(*question, "options"); list != nullptr && ovix::json::is_list_of_objects(*list)) {
        for (const Json& option : *list) {
          if (const std::string* label = ovix::json::text_field(option, "label")) options.push_back(*label);
        }
      }
      // The id is copied, not moved, because it is still needed as the key in open_. The question
      // text is dereferenced unchecked, which relies on firstQuestion returning an object whose
      // "question" is a string.
      Item& item = items_.emplace_back(id, Kind::ask, "ASK", at, *ovix::json::text_field(*question, "question"), std::nullopt,
                                       std::move(options), false, true);
      const Json* multi = ovix::json::field(*question, "multiSelect");
      item.multi = multi != nullptr && multi->is_boolean() && multi->get<bool>();
    } else {
      Item& item = items_.emplace_back(id, Kind::tool, AgentFeed::tag(name), at, AgentFeed::summary(name, input),
                                       std::nullopt, std::vector<std::string>{}, false, true);
      item.change = CodeChange::from(name, input);
    }
    // If an id occurs again, later results go to the newer call.
    open_.insert_or_assign(std::move(id), position);
  }

  // The entry stays in open_ after a result, so a second result for the same call replaces the
  // preview and adds its images to those already there. A failure mark, once set, is not taken
  // back.
  void toolResult(const Json& block) {
    const std::string* callId = ovix::json::text_field(block, "tool_use_id");
    if (callId == nullptr) return;
    const auto found = open_.find(*callId);
    if (found == open_.end()) return;
    Item& item = items_[found->second];
    item.open = false;
    if (ovix::json::is_true(block, "is_error")) item.failed = true;
    const Json* content = ovix::json::field(block, "content");
    const std::optional<std::string_view> result = AgentFeed::resultText(content);
    item.detail = result ? firstLines(*result) : std::nullopt;
    if (content != nullptr && ovix::json::is_list_of_objects(*content)) {
      for (const Json& part : *content) {
        if (auto data = image(part)) item.images.push_back(std::move(*data));
      }
    }
    // The options were stored when the call was read, so the result can be matched against them. A
    // result without text leaves the answer unset.
    if (item.kind == Kind::ask && result) item.answer = answer(*result, item.options);
  }

  // Only appended to during the walk: open_ and lastCommand_ hold positions in it, which survive a
  // reallocation where pointers would not.
  std::vector<Item> items_;
  std::unordered_map<std::string, std::size_t> open_;  // tool-use id to the position of its item
  std::optional<std::size_t> lastCommand_;             // the newest slash command item
};

// The summary of one turn's edits (the items at `turn` of `out`), appended to `out` when the
// turn holds two or more.
void closeTurn(std::vector<Item>& out, const std::vector<std::size_t>& turn) {
  std::vector<std::size_t> edits;
  for (std::size_t at : turn) {
    // A call still waiting for its result counts as an edit, since it is marked failed only when a
    // result says so.
    if (out[at].change && !out[at].failed) edits.push_back(at);
  }
  if (edits.size() < 2) return;
  std::vector<CodeChange::Change> merged;
  std::unordered_map<std::string, std::size_t> byPath;
  for (std::size_t at : edits) {
    const CodeChange::Change& change = *out[at].change;
    // The size of merged is the index a new path will get, so files keep the order of their first
    // edit. With edits a +2 −0, b +1 −1, a +2 −0, the third finds index 0 and merged ends as a +4
    // −0, b +1 −1.
    const auto [it, fresh] = byPath.try_emplace(change.path, merged.size());
    if (fresh) {
      merged.push_back(change);
      continue;
    }
    CodeChange::Change& into = merged[it->second];
    into.plus = ovix::saturating_add(into.plus, change.plus);
    into.minus = ovix::saturating_add(into.minus, change.minus);
    into.lines.insert(into.lines.end(), change.lines.begin(), change.lines.end());
    into.wholeFile = into.wholeFile || change.wholeFile;
  }
  std::int64_t plus = 0, minus = 0;
  for (const CodeChange::Change& c : merged) {
    plus = ovix::saturating_add(plus, c.plus);
    minus = ovix::saturating_add(minus, c.minus);
  }
  // This refers into out, so everything needed from it is copied before the push_back below, which
  // may move the elements.
  const Item& last = out[edits.back()];
  // The number is of distinct paths, not of edits: two edits of one path give "Edited 1 file".
  std::string text = "Edited " + std::to_string(merged.size()) + (merged.size() == 1 ? " file" : " files") + "  +" +
                     std::to_string(plus) + " \u2212" + std::to_string(minus);
  Item summary("edits-" + last.id, Kind::tool, "EDITS", last.at, std::move(text), std::nullopt, {}, false, false);
  summary.changes = std::move(merged);
  out.push_back(std::move(summary));
}

}  // namespace

std::vector<Item> items(const std::vector<Row>& rows, std::int64_t limit) {
  Walk walk;
  for (const Row& r : rows) walk.row(r.n, r.d);
  return std::move(walk).finish(limit);
}

std::vector<Item> items(std::string_view jsonl, std::int64_t limit) {
  Walk walk;
  forEachRow(jsonl, [&](std::int64_t n, const Json& d) { walk.row(n, d); });
  return std::move(walk).finish(limit);
}

// Pass a list without summaries: an existing one is not recognised, and its turn would get a
// second.
std::vector<Item> withEditSummaries(std::vector<Item> items) {
  std::vector<Item> out;
  // A summary needs at least two edits, so there is at most one for every two items and this
  // capacity is enough: 5 items reserve 8 places for at most 7.
  out.reserve(items.size() + items.size() / 2 + 1);
  std::vector<std::size_t> turn;  // positions in `out` of the current turn's items
  for (Item& item : items) {
    if (item.kind == Kind::sarn) {
      closeTurn(out, turn);
      turn.clear();
    }
    // A prompt belongs to the turn it opens. Positions refer to out, not to the input, because
    // inserted summaries shift what follows.
    turn.push_back(out.size());
    out.push_back(std::move(item));
  }
  // No prompt follows the last turn, so it is closed here.
  closeTurn(out, turn);
  return out;
}

}  // namespace mox::AgentStream
