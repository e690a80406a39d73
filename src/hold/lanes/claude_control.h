// What the holder writes to a `claude` lane's standard input, one compact JSON object a line
// (keys in ascending byte order, "/" raw): user turns, control requests numbered "ovix-1",
// "ovix-2", ... across the lane's life, and control responses that answer the tool's permission
// prompts and questions. The tool's replies are read by the `claude` adapter; requests do not
// wait for them.
//
// Used from the holder's one thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hold/lanes/agent_lane.h"

namespace ovix {

// {"message":{"content":[{"text":<text>,"type":"text"}],"role":"user"},"type":"user"}
nlohmann::json claude_user_turn(std::string_view text);

// {"request":<request with "subtype">,"request_id":<id>,"type":"control_request"}. A request
// that is not an object is sent as it is, without the subtype.
nlohmann::json claude_control_request(std::string_view request_id, std::string_view subtype,
                                      nlohmann::json request);

// The request bodies of the operations that change the running tool.
nlohmann::json claude_set_model_request(std::string_view model);         // {"model":...}
nlohmann::json claude_effort_request(std::string_view effort);           // {"settings":{"effortLevel":...}}
nlohmann::json claude_permission_mode_request(std::string_view mode);    // {"mode":...}

// The refusal of an operation whose control request could not be written: the operation is not
// reported as done.
inline constexpr std::string_view kControlNotWritten = "could not write the control request";

// A control request sent: its id, and whether its line reached the tool.
struct ControlSent {
  std::string request_id;
  bool written = false;
};

// Takes the lane's next request number ("ovix-<n>", the first being 1) and writes the request.
// The number is used whether or not the write succeeds.
ControlSent lane_control_request(AgentLane& lane, std::string_view subtype,
                                 nlohmann::json request);

// What follows every start of the process: "initialize"; then "set_model" when the lane has a
// model; then "apply_flag_settings" with its effort when it has one.
void claude_startup_requests(AgentLane& lane);

// The decision on a permission prompt, given the viewer's answer and whole request: "allow"
// only for exactly "allow", else "deny" with the request's "message" (or "denied by the viewer");
// the request's "updatedInput" is passed on when it has one.
nlohmann::json claude_permission_decision(std::string_view answer, const nlohmann::json& request);

// The decision on a question: always "allow", with the input (the request's "updatedInput", else
// the prompt's suggestions) given "answers" that map each question's text to the answer.
nlohmann::json claude_question_decision(std::string_view answer, const nlohmann::json& request,
                                        const nlohmann::json& suggestions);

// The decision for a pending prompt of either kind.
nlohmann::json claude_prompt_decision(const PendingPromptEntry& prompt, std::string_view answer,
                                      const nlohmann::json& request);

// {"response":{"request_id":<id>,"response":<decision>,"subtype":"success"},
//  "type":"control_response"}
nlohmann::json claude_answer(std::string_view request_id, nlohmann::json decision);

}  // namespace ovix
