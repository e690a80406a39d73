// The live view of an agent lane: the holder's normalised event lines (the lane's event log, the
// payload of an "e" frame, the lines of the `events` verb), folded one at a time into the same
// display items the library makes from a transcript, so a front end shows a live lane and a
// transcript alike. Beside the items it keeps the lane's state word ("idle", "working",
// "waiting"), its model, working folder and source, and which asks are still open. The user's own
// prompt (an echo) and answers are taken the moment they are sent, before the holder reports
// back.
//
// Lines are applied in order; a line whose `seq` was already applied is dropped whole, so
// replaying a log changes nothing. A line that is not a JSON object, an event of an unknown type
// or one missing a key never fails and never corrupts the items.
//
// A plain value: no files, no clock, no threads; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/transcript/agent_stream.h"

namespace mox {

class LaneStream {
 public:
  using Item = AgentStream::Item;

  LaneStream() = default;

  // One line of text: applied when it parses as a JSON object, ignored otherwise.
  void push(std::string_view line);
  // One event object.
  void push(const nlohmann::json::object_t& event);

  // A prompt the user has just sent, at `at` (seconds since the epoch): shown at once, and
  // confirmed in place when the holder's `user_message` with the same text arrives.
  void echo(std::string_view prompt, double at);

  // The user answered the ask with this request id.
  void answered(std::string_view requestID, std::string_view answer);

  // The text of a tool result's `output`: a string itself; of an object its `content` text, the
  // first `text` of a `content` list of objects, or its `stdout`; nothing otherwise.
  static std::optional<std::string> resultText(const nlohmann::json* output);

  const std::vector<Item>& items() const { return items_; }
  const std::string& state() const { return state_; }
  const std::optional<std::string>& model() const { return model_; }
  const std::optional<std::string>& cwd() const { return cwd_; }
  const std::optional<std::string>& source() const { return source_; }
  std::int64_t lastSeq() const { return lastSeq_; }

  // The ask awaiting an answer: the last open item that carries a request id; null when none.
  const Item* pending() const;
  // Grows whenever the view must be redrawn: lastSeq + items + asks answered here.
  std::uint64_t viewStamp() const;

 private:
  void apply(const nlohmann::json& event);
  void userMessage(const nlohmann::json& event, const std::string& seq, std::optional<double> at);
  void assistantText(const nlohmann::json& event, const std::string& seq, std::optional<double> at);
  void toolCall(const nlohmann::json& event, std::optional<double> at);
  void permissionPrompt(const nlohmann::json& event, std::optional<double> at);
  void toolResult(const nlohmann::json& event);
  void turnComplete(const nlohmann::json& event, const std::string& seq, std::optional<double> at);

  std::size_t append(Item item);
  // Opens or closes an item, keeping the indexes of open items and open asks.
  void setOpen(std::size_t index, bool open);
  void setRequest(std::size_t index, std::string requestID);
  // Closes the asks that belong to a tool call, giving `answer` to those without one.
  void closeAsks(const std::string& toolID, const std::optional<std::string>& answer);
  void workingUnlessWaiting();
  void workingIfNothingPending();

  std::vector<Item> items_;
  std::string state_ = "idle";
  std::optional<std::string> model_;
  std::optional<std::string> cwd_;
  std::optional<std::string> source_;
  std::int64_t lastSeq_ = 0;
  std::int64_t answeredCount_ = 0;
  std::unordered_map<std::string, std::size_t> byTool_;  // tool call id -> its item
  std::optional<std::size_t> textAt_;                    // the "SAYS" item being appended to
  std::unordered_map<std::string, std::string> permitTool_;  // request id -> tool call id

  // Indexes kept so that no event walks the whole session: a long lane must not slow down with
  // its length. Open items (tools and asks), open items with a request id (the asks awaiting an
  // answer; the last is `pending`), and the echoes not yet confirmed, oldest first.
  std::set<std::size_t> open_;
  std::set<std::size_t> asks_;
  std::vector<std::size_t> echoes_;
};

}  // namespace mox
