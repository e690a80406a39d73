/*
 * Folds a lane's events, one JSON object at a time, into a list of items to show and a state such
 * as working, waiting or idle. Both push overloads lead to apply, which drops repeats by "seq" and
 * picks a handler by type; echo and answered change the same items without an event. Items are
 * only appended, so the indexes kept elsewhere stay good: byTool_ leads later events back to a
 * call's item, while open_ and asks_ track what is unfinished. No lock guards these members, so
 * calls must not overlap.
 */
#include "core/activity/lane_stream.h"

#include <cmath>
#include <utility>

#include "base/json_fields.h"
#include "base/saturating.h"
#include "core/transcript/agent_feed.h"
#include "core/transcript/transcript_rows.h"

namespace mox {

namespace {

using Json = nlohmann::json;
using AgentStream::Item;
using AgentStream::Kind;

constexpr std::string_view kInterrupted = "[Request interrupted by user";

using ovix::json::text;

Item item(std::string id, Kind kind, std::string tag, std::optional<double> at, std::string text, bool open) {
  return Item(std::move(id), kind, std::move(tag), at, std::move(text), std::nullopt, {}, false, open);
}

const Json& emptyObject() {
  static const Json empty = Json::object();
  return empty;
}

}  // namespace

void LaneStream::push(std::string_view line) {
  if (std::optional<Json> event = ovix::json::parse_object(line)) apply(*event);
}

void LaneStream::push(const nlohmann::json::object_t& event) { apply(Json(event)); }

void LaneStream::apply(const Json& event) {
  std::int64_t seq = 0;
  if (const Json* value = ovix::json::field(event, "seq")) {
    if (std::optional<std::int64_t> n = ovix::json::integral(*value)) seq = *n;
  }
  // Only numbered events are checked. After 7, another 7 or a 5 is dropped, and after 9 a late 8
  // is too. An event without a whole "seq" keeps 0, is applied each time and leaves lastSeq_
  // alone.
  if (seq >= 1) {
    if (seq <= lastSeq_) return;  // already applied: a replay or a repeat changes nothing
    lastSeq_ = seq;
  }
  // Read before the type is looked at, so an event of an unknown type still updates the source.
  if (const std::string* s = ovix::json::text_field(event, "source")) source_ = *s;
  std::optional<double> at;
  if (const std::string* ts = ovix::json::text_field(event, "ts")) at = AgentStream::stampTime(*ts);
  const std::string* type = ovix::json::text_field(event, "type");
  if (type == nullptr) return;
  const std::string seqText = std::to_string(seq);

  if (*type == "session_start") {
    cwd_ = text(event, "cwd");
  } else if (*type == "user_message") {
    userMessage(event, seqText, at);
  } else if (*type == "assistant_text") {
    assistantText(event, seqText, at);
  } else if (*type == "tool_call_proposed") {
    toolCall(event, at);
  } else if (*type == "permission_prompt") {
    permissionPrompt(event, at);
  } else if (*type == "permission_prompt_response") {
    const std::string* id = ovix::json::text_field(event, "id");
    if (id == nullptr) return;
    closeAsks(*id, text(event, "response"));
  } else if (*type == "tool_result") {
    toolResult(event);
  } else if (*type == "error") {
    // The run of assistant text ends here even when the error has no message to show.
    textAt_.reset();
    const std::string* message = ovix::json::text_field(event, "message");
    if (message == nullptr || message->empty()) return;
    append(item("x" + seqText, Kind::fault, "ERROR", at, AgentStream::clip(*message), false));
  } else if (*type == "turn_complete") {
    turnComplete(event, seqText, at);
  }
}

void LaneStream::userMessage(const Json& event, const std::string& seq, std::optional<double> at) {
  textAt_.reset();
  const std::string* content = ovix::json::text_field(event, "content");
  // Such content is not shown as a prompt, and returning here leaves state_ as it was, so an idle
  // lane doesn't turn to working.
  if (content != nullptr && content->starts_with(kInterrupted)) return;
  if (content != nullptr && !content->empty()) {
    // Clipped before the comparison because echo stores its text clipped; a long prompt would
    // otherwise not match its own echo.
    std::string clipped = AgentStream::clip(*content);
    if (!echoes_.empty() && items_[echoes_.back()].text == clipped) {
      // The holder confirms the prompt shown when it was sent: the same item, under its event.
      items_[echoes_.back()].id = "e" + seq;
      echoes_.pop_back();
    } else {
      append(item("e" + seq, Kind::sarn, "SARN", at, std::move(clipped), false));
    }
  }
  state_ = pending() != nullptr ? "waiting" : "working";
}

void LaneStream::assistantText(const Json& event, const std::string& seq, std::optional<double> at) {
  const std::string* delta = ovix::json::text_field(event, "delta");
  if (delta == nullptr) return;
  // textAt_ is the item that deltas extend: "Hel" and "lo" become one item "Hello" under the first
  // event's id. Handlers that end the run reset it, so text after a tool call starts a new item
  // below that call.
  if (textAt_) {
    items_[*textAt_].text += *delta;
  } else {
    textAt_ = append(item("e" + seq, Kind::says, "SAYS", at, *delta, false));
  }
  workingUnlessWaiting();
}

void LaneStream::toolCall(const Json& event, std::optional<double> at) {
  textAt_.reset();
  const Json* call = ovix::json::object_field(event, "call");
  if (call == nullptr) return;
  const std::string* id = ovix::json::text_field(*call, "id");
  if (id == nullptr) return;
  const std::string* nameText = ovix::json::text_field(*call, "name");
  const std::string name = nameText != nullptr ? *nameText : "TOOL";
  const Json* argsMember = ovix::json::object_field(*call, "args");
  const Json& args = argsMember != nullptr ? *argsMember : emptyObject();

  std::optional<Item> made;
  const Json* questions = ovix::json::array_field(args, "questions");
  // An empty list, or one holding anything but objects, makes an ordinary tool item below.
  if (questions != nullptr && !questions->empty() && ovix::json::is_list_of_objects(*questions)) {
    const Json& first = questions->front();
    if (const std::string* question = ovix::json::text_field(first, "question")) {
      // Only the first question is shown. The item keeps the call's id, by which closeAsks matches
      // it, and it counts as pending only once a permission prompt gives it a request.
      made = item(*id, Kind::ask, "ASK", at, *question, true);
      const Json* options = ovix::json::array_field(first, "options");
      if (options != nullptr && ovix::json::is_list_of_objects(*options)) {
        for (const Json& option : *options) {
          if (const std::string* label = ovix::json::text_field(option, "label")) made->options.push_back(*label);
        }
      }
    }
  }
  if (!made) made = item(*id, Kind::tool, AgentFeed::tag(name), at, AgentFeed::summary(name, args), true);
  byTool_[*id] = append(std::move(*made));
  workingUnlessWaiting();
}

void LaneStream::permissionPrompt(const Json& event, std::optional<double> at) {
  textAt_.reset();
  const Json* prompt = ovix::json::object_field(event, "pending");
  if (prompt == nullptr) return;
  const std::string* requestID = ovix::json::text_field(*prompt, "request_id");
  if (requestID == nullptr) return;
  const std::vector<std::string> answers = ovix::json::text_list(*prompt, "answers").value_or(std::vector<std::string>{});
  const std::optional<std::vector<std::string>> options = ovix::json::text_list(*prompt, "options");
  const std::string* kind = ovix::json::text_field(*prompt, "kind");
  const std::string* toolID = ovix::json::text_field(event, "id");
  const auto tool = toolID != nullptr ? byTool_.find(*toolID) : byTool_.end();

  if (kind != nullptr && *kind == "question" && tool != byTool_.end()) {
    // The question's own item takes the request: no second item for one question.
    const std::size_t index = tool->second;
    Item& asked = items_[index];
    // For a question the labels serve as the answers too, so both lists line up. An options list
    // that is present but empty clears the answers and leaves the labels read from the call.
    asked.answers = options ? *options : asked.options;
    if (options && !options->empty()) asked.options = *options;
    setRequest(index, *requestID);
    // setRequest puts only an open item into asks_; this makes one that had already closed pending
    // again.
    setOpen(index, true);
  } else {
    std::string shown;
    if (tool != byTool_.end()) {
      shown = items_[tool->second].tag + " \u00B7 " + items_[tool->second].text;
    } else if (const std::string* pattern = ovix::json::text_field(event, "proposed_pattern")) {
      shown = *pattern;
    } else {
      shown = "permission";
    }
    Item permit = item("permit-" + *requestID, Kind::ask, "PERMIT", at, std::move(shown), true);
    // Without options the answers themselves are what is shown.
    permit.options = options ? *options : answers;
    permit.answers = answers;
    const std::size_t index = append(std::move(permit));
    setRequest(index, *requestID);
    // The permit's own id is built from the request, so this map is what ties it to its tool when
    // closeAsks runs.
    if (toolID != nullptr) permitTool_[*requestID] = *toolID;
  }
  state_ = "waiting";
}

void LaneStream::toolResult(const Json& event) {
  const std::string* id = ovix::json::text_field(event, "id");
  if (id == nullptr) return;
  const std::optional<std::string> result = resultText(ovix::json::field(event, "output"));
  if (const auto tool = byTool_.find(*id); tool != byTool_.end()) {
    Item& called = items_[tool->second];
    setOpen(tool->second, false);
    called.detail = result ? AgentStream::firstLines(*result) : std::nullopt;
    // Replaces an answer that answered or closeAsks has set; those two only fill an empty one.
    if (called.kind == Kind::ask && result) called.answer = AgentStream::answer(*result, called.options);
  }
  // Runs even when no item is known for the id, since a permit may still be bound to it. No answer
  // is passed, so the tool's output is not shown as the reply to a permit.
  closeAsks(*id, std::nullopt);
}

void LaneStream::turnComplete(const Json& event, const std::string& seq, std::optional<double> at) {
  textAt_.reset();
  if (const std::string* model = ovix::json::text_field(event, "model")) model_ = *model;
  const std::string* stop = ovix::json::text_field(event, "stop");
  if (stop != nullptr && *stop == "cancelled") {
    // Closing the open items also empties asks_, so the state below becomes idle. The loop takes
    // the first element afresh each time because setOpen erases it from open_.
    append(item("c" + seq, Kind::cmd, "^C", at, "INTERRUPTED \u2014 the turn was cancelled", false));
    while (!open_.empty()) setOpen(*open_.begin(), false);
  }
  state_ = pending() != nullptr ? "waiting" : "idle";
}

void LaneStream::echo(std::string_view prompt, double at) {
  textAt_.reset();
  const std::int64_t ms = ovix::saturating_int(at * 1000.0);
  // The "echo" prefix is what makes append record the item in echoes_, and the item count keeps
  // two prompts of the same millisecond apart: with 3 items and at = 12.5 the id is "echo3-12500".
  std::string id = "echo" + std::to_string(items_.size()) + "-" + std::to_string(ms);
  append(item(std::move(id), Kind::sarn, "SARN", at, AgentStream::clip(prompt), false));
  state_ = pending() != nullptr ? "waiting" : "working";
}

void LaneStream::answered(std::string_view requestID, std::string_view answer) {
  // Collected first, because setOpen erases from asks_ and must not do so while it is being
  // walked.
  std::vector<std::size_t> matching;
  for (const std::size_t index : asks_) {
    if (items_[index].requestId == requestID) matching.push_back(index);
  }
  for (const std::size_t index : matching) {
    Item& ask = items_[index];
    setOpen(index, false);
    answeredCount_ = ovix::saturating_add(answeredCount_, 1);
    std::string shown(answer);
    // Answers and options pair up by position: with answers {"y", "n"} and options {"Yes", "No"},
    // "y" is shown as "Yes". An answer that isn't listed, or has no option at its place, is shown
    // as given.
    for (std::size_t i = 0; i < ask.answers.size(); ++i) {
      if (ask.answers[i] != answer) continue;
      if (i < ask.options.size()) shown = ask.options[i];
      break;
    }
    if (!ask.answer) ask.answer = std::move(shown);
  }
  workingIfNothingPending();
}

// Tries the shapes in order: a plain string, a text "content", the first text block of a "content"
// list, then "stdout". A list of blocks without text gives nothing, and "stdout" is not consulted
// then.
std::optional<std::string> LaneStream::resultText(const Json* output) {
  if (output == nullptr) return std::nullopt;
  if (output->is_string()) return output->get<std::string>();
  if (!output->is_object()) return std::nullopt;
  if (const std::string* content = ovix::json::text_field(*output, "content")) return *content;
  if (const Json* content = ovix::json::array_field(*output, "content"); content && ovix::json::is_list_of_objects(*content)) {
    for (const Json& block : *content) {
      if (const std::string* t = ovix::json::text_field(block, "text")) return *t;
    }
    return std::nullopt;
  }
  return text(*output, "stdout");
}

const LaneStream::Item* LaneStream::pending() const {
  // The last index in asks_, so the pending item furthest down the list, which need not be the
  // latest request: a question's item keeps its place when its prompt arrives.
  return asks_.empty() ? nullptr : &items_[*asks_.rbegin()];
}

std::uint64_t LaneStream::viewStamp() const {
  // None of the three terms goes down here, so a rise in one isn't cancelled by another. The item
  // count covers echo and answeredCount_ covers answered, neither of which moves lastSeq_.
  return static_cast<std::uint64_t>(lastSeq_) + items_.size() + static_cast<std::uint64_t>(answeredCount_);
}

std::size_t LaneStream::append(Item made) {
  const std::size_t index = items_.size();
  // Both flags are read before the item is moved from, and setOpen runs after the push because it
  // looks the item up by index.
  const bool open = made.open;
  const bool echoLike = made.id.starts_with("echo");
  items_.push_back(std::move(made));
  if (open) setOpen(index, true);
  if (echoLike) echoes_.push_back(index);
  return index;
}

// Keeps the flag and both sets in step: open_ holds the open items, asks_ those of them that carry
// a request. Setting the flag directly would leave pending() and the state working from stale
// sets.
void LaneStream::setOpen(std::size_t index, bool open) {
  Item& it = items_[index];
  it.open = open;
  if (open) {
    open_.insert(index);
    if (it.requestId) asks_.insert(index);
  } else {
    open_.erase(index);
    asks_.erase(index);
  }
}

void LaneStream::setRequest(std::size_t index, std::string requestID) {
  items_[index].requestId = std::move(requestID);
  if (items_[index].open) asks_.insert(index);
}

void LaneStream::closeAsks(const std::string& toolID, const std::optional<std::string>& answer) {
  std::vector<std::size_t> closing;
  for (const std::size_t index : asks_) {
    const Item& ask = items_[index];
    // A question matches by its own id, a permit through permitTool_. A permit whose prompt named
    // no tool has no entry there and is closed by whatever id comes. The request id can be
    // dereferenced because asks_ holds only items that have one.
    bool mine = ask.id == toolID;
    if (!mine && ask.id.starts_with("permit-") && ask.tag == "PERMIT") {
      const auto bound = permitTool_.find(*ask.requestId);
      mine = bound == permitTool_.end() || bound->second == toolID;
    }
    if (mine) closing.push_back(index);
  }
  for (const std::size_t index : closing) {
    setOpen(index, false);
    if (!items_[index].answer && answer) items_[index].answer = answer;
  }
  workingIfNothingPending();
}

void LaneStream::workingUnlessWaiting() {
  // Text or a tool call that arrives while an ask is pending must not hide that the lane waits.
  if (state_ != "waiting") state_ = "working";
}

void LaneStream::workingIfNothingPending() {
  // Leaves waiting only when the last ask has closed; an idle lane stays idle when a late result
  // comes in.
  if (pending() == nullptr && state_ == "waiting") state_ = "working";
}

}  // namespace mox
