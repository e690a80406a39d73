/*
 * Builds the JSON messages that a `claude` process reads on its standard input: user turns,
 * control requests and answers to its prompts. lane_control_request numbers a request, wraps it
 * and writes it to the lane, while the other builders only return values. For a prompt,
 * claude_prompt_decision makes the decision that suits its kind, and claude_answer wraps a
 * decision under the request id it answers.
 */
#include "hold/lanes/claude_control.h"

#include <utility>

#include "hold/lanes/adapter_toolkit.h"
#include "hold/lanes/lane_stdin.h"

namespace ovix {

using Json = nlohmann::json;

Json claude_user_turn(std::string_view text) {
  Json content = Json::array();
  content.push_back({{"type", "text"}, {"text", text}});
  return {{"type", "user"}, {"message", {{"role", "user"}, {"content", std::move(content)}}}};
}

Json claude_control_request(std::string_view request_id, std::string_view subtype, Json request) {
  // The subtype goes inside the request and replaces one already there: "set_model" with {"model":
  // "x"} becomes {"model": "x", "subtype": "set_model"}. A request that is not an object goes out
  // unchanged.
  if (request.is_object()) request["subtype"] = subtype;
  return {{"type", "control_request"},
          {"request_id", request_id},
          {"request", std::move(request)}};
}

// The double braces matter: a list holding one pair becomes an object, while single braces would
// make the array ["model", <model>].
Json claude_set_model_request(std::string_view model) { return {{"model", model}}; }

Json claude_effort_request(std::string_view effort) {
  return {{"settings", {{"effortLevel", effort}}}};
}

Json claude_permission_mode_request(std::string_view mode) { return {{"mode", mode}}; }

ControlSent lane_control_request(AgentLane& lane, std::string_view subtype, Json request) {
  ControlSent sent;
  // The counter rises before the write, so a new lane's first id is "ovix-1" and a failed write
  // still uses up its number.
  sent.request_id = "ovix-" + std::to_string(++lane.control_counter);
  sent.written =
      lane_write_json(lane, claude_control_request(sent.request_id, subtype, std::move(request)));
  return sent;
}

void claude_startup_requests(AgentLane& lane) {
  lane_control_request(lane, "initialize", Json::object());
  if (lane.model) lane_control_request(lane, "set_model", claude_set_model_request(*lane.model));
  if (lane.effort) {
    lane_control_request(lane, "apply_flag_settings", claude_effort_request(*lane.effort));
  }
}

Json claude_permission_decision(std::string_view answer, const Json& request) {
  // Only the exact text "allow" allows; every other answer denies.
  const bool allow = answer == "allow";
  Json decision = {{"behavior", allow ? "allow" : "deny"}};
  if (has_key(request, "updatedInput")) decision["updatedInput"] = field(request, "updatedInput");
  if (!allow) {
    decision["message"] =
        has_key(request, "message") ? field(request, "message") : Json("denied by the viewer");
  }
  return decision;
}

// The answer travels inside the tool's input, so the behavior is "allow" whatever was chosen. With
// the question "Which color?" and the answer "Red", the input gains "answers": {"Which color?":
// "Red"}, replacing earlier answers. An `updatedInput` in the request takes the place of the
// stored input.
Json claude_question_decision(std::string_view answer, const Json& request,
                              const Json& suggestions) {
  Json input = has_key(request, "updatedInput") ? field(request, "updatedInput") : suggestions;
  if (input.is_object()) {
    Json answers = Json::object();
    const Json& questions = field(input, "questions");
    if (questions.is_array()) {
      for (const Json& question : questions) {
        if (const std::string* text = text_if(field(question, "question"))) {
          answers[*text] = answer;
        }
      }
    }
    input["answers"] = std::move(answers);
  }
  return {{"behavior", "allow"}, {"updatedInput", std::move(input)}};
}

Json claude_prompt_decision(const PendingPromptEntry& prompt, std::string_view answer,
                            const Json& request) {
  if (prompt.kind == PromptKind::Question) {
    return claude_question_decision(answer, request, prompt.suggestions);
  }
  return claude_permission_decision(answer, request);
}

// "success" says that the request was answered, so it stands for a denial too; the outcome is in
// the inner "response".
Json claude_answer(std::string_view request_id, Json decision) {
  return {{"type", "control_response"},
          {"response",
           {{"subtype", "success"}, {"request_id", request_id}, {"response", std::move(decision)}}}};
}

}  // namespace ovix
