/*
 * Builds the JSON-RPC messages written to a lane's codex process and picks from its output what
 * the lane itself needs. codex_handshake opens the conversation and asks for the first page of
 * models; codex_look_at_line then matches replies by id, requests further pages through
 * codex_take_page and stores the finished list or its error. Fixed ids serve the handshake and the
 * pages, while turns and interrupts draw theirs from lane.rpc_id.
 */
#include "hold/lanes/codex_session.h"

#include <charconv>

#include "hold/lanes/adapter_toolkit.h"
#include "hold/lanes/lane_stdin.h"

namespace ovix {

using Json = nlohmann::json;

Json codex_initialize_request() {
  return {{"jsonrpc", "2.0"},
          {"id", 1},
          {"method", "initialize"},
          {"params",
           {{"clientInfo", {{"name", "ovix-hold"}, {"title", "ovix"}, {"version", "0.1.0"}}}}}};
}

Json codex_initialized_notification() { return {{"jsonrpc", "2.0"}, {"method", "initialized"}}; }

Json codex_model_list_request(std::uint64_t id, const std::optional<std::string>& cursor) {
  // Starts as an empty object, so the first page's request still carries "params": {}.
  Json params = Json::object();
  if (cursor) params["cursor"] = *cursor;
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "model/list"}, {"params", std::move(params)}};
}

Json codex_turn_start_request(std::uint64_t id, std::string_view thread_id, std::string_view text,
                              const std::optional<std::string>& model,
                              const std::optional<std::string>& effort) {
  Json params = {{"threadId", thread_id},
                 {"input", Json::array({{{"type", "text"}, {"text", text}}})}};
  // Model and effort are left out entirely when unset, not sent as null.
  if (model) params["model"] = *model;
  if (effort) params["effort"] = *effort;
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "turn/start"}, {"params", std::move(params)}};
}

bool codex_turn_start(AgentLane& lane, std::string_view thread_id, std::string_view text) {
  // The number is used up even when the write fails, so no two requests drawn from this counter
  // share an id.
  const std::uint64_t id = lane.rpc_id++;
  return lane_write_json(lane, codex_turn_start_request(id, thread_id, text, lane.model,
                                                         lane.effort));
}

bool codex_turn_interrupt(AgentLane& lane, std::string_view thread_id, std::string_view turn_id) {
  const std::uint64_t id = lane.rpc_id++;
  return lane_write_json(lane, {{"jsonrpc", "2.0"},
                                {"id", id},
                                {"method", "turn/interrupt"},
                                {"params", {{"threadId", thread_id}, {"turnId", turn_id}}}});
}

// Undoes the adapter's turning of the id into text: "17" and "+17" become the number 17, while
// "abc", "-3" and "" stay strings.
Json codex_answer_id(std::string_view request_id) {
  std::string_view digits = request_id;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  const bool all_digits =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  std::uint64_t value = 0;
  if (all_digits) {
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number above 64 bits, such as 18446744073709551616, fails the conversion and is returned
    // as a string.
    if (ec == std::errc() && end == digits.data() + digits.size()) return value;
  }
  return std::string(request_id);
}

Json codex_answer(std::string_view request_id, std::string_view answer) {
  return {{"jsonrpc", "2.0"},
          {"id", codex_answer_id(request_id)},
          {"result", {{"decision", answer}}}};
}

// The order matters: initialize, then initialized, then the thread, then the models. No reply is
// awaited between them. Both thread requests use id 2, by which codex_look_at_line finds the
// reported model.
void codex_handshake(AgentLane& lane) {
  lane_write_json(lane, codex_initialize_request());
  lane_write_json(lane, codex_initialized_notification());
  if (const std::optional<std::string> thread = lane_vendor_session_id(lane)) {
    lane_write_json(lane, {{"jsonrpc", "2.0"},
                           {"id", 2},
                           {"method", "thread/resume"},
                           {"params", {{"threadId", *thread}, {"excludeTurns", true}}}});
  } else {
    lane_write_json(lane, {{"jsonrpc", "2.0"},
                           {"id", 2},
                           {"method", "thread/start"},
                           {"params", {{"cwd", lane.cwd}}}});
  }
  // Pages gathered before a restart must not mix with the new list.
  lane.model_pages.clear();
  lane.awaited_page = kFirstPageId;
  lane_write_json(lane, codex_model_list_request(kFirstPageId, std::nullopt));
}

// Takes one reply and sets exactly one of next_request and finished, which the caller relies on.
PageStep codex_take_page(std::vector<Json>& gathered, const Json& response, std::uint64_t id,
                         std::uint64_t last_id) {
  PageStep step;
  if (has_key(response, "error")) {
    step.finished = Error{"codex model/list failed: " + compact_json(field(response, "error"))};
    return step;
  }
  const Json& data = at(response, {"result", "data"});
  if (data.is_array()) gathered.insert(gathered.end(), data.begin(), data.end());
  // The last id bounds the paging: with last_id 9, page 8 with a cursor asks for 9, but page 9
  // ends the list even if it has a cursor.
  if (const std::string* cursor = text_if(at(response, {"result", "nextCursor"}));
      cursor && id < last_id) {
    step.next_request = codex_model_list_request(id + 1, *cursor);
    return step;
  }
  step.finished = codex_model_list({{"data", std::move(gathered)}});
  gathered.clear();
  return step;
}

// Returns true only for the reply to the awaited model page. Other lines give false even when they
// updated the lane or added a note.
bool codex_look_at_line(AgentLane& lane, const Json& line, std::vector<Json>& notes) {
  if (!line.is_object()) return false;
  // Lines with a method are handled first because a server request carries the server's own id,
  // which could equal one of the holder's.
  if (const std::string* method = text_if(field(line, "method"))) {
    if (*method == "turn/completed") {
      lane.running_turn_id.reset();
    } else if (*method == "turn/started") {
      const std::string* turn = text_if(at(line, {"params", "turn", "id"}));
      lane.running_turn_id = turn ? std::optional<std::string>(*turn) : std::nullopt;
    } else if (*method == "model/rerouted") {
      const Json& params = field(line, "params");
      notes.push_back({{"type", "model_rerouted"},
                       {"from", field(params, "fromModel")},
                       {"to", field(params, "toModel")},
                       {"reason", field(params, "reason")},
                       {"turn_id", field(params, "turnId")}});
    }
    return false;
  }
  const Json& id_value = field(line, "id");
  // nlohmann reads every non-negative JSON integer as unsigned.
  if (!id_value.is_number_unsigned()) return false;
  const std::uint64_t id = id_value.get<std::uint64_t>();
  if (id == 2) {
    if (const std::string* model = text_if(at(line, {"result", "model"}))) lane.reported_model = *model;
    return false;
  }
  // An empty awaited_page equals no id, so replies to turns and interrupts pass by here.
  if (lane.awaited_page != id) return false;
  // Cleared before the page is taken, so a repeated reply with this id is not added twice.
  lane.awaited_page.reset();
  PageStep step = codex_take_page(lane.model_pages, line, id, kLastLanePageId);
  if (step.next_request) {
    // Must match the id that codex_take_page put into the next request, which is also id + 1.
    lane.awaited_page = id + 1;
    lane_write_json(lane, *step.next_request);
  } else if (step.finished->ok()) {
    lane.model_list = std::move(step.finished->value());
    lane.model_list_error.reset();
  } else {
    // A model list stored earlier stays available beside the error.
    lane.model_list_error = step.finished->error().message;
  }
  return true;
}

}  // namespace ovix
