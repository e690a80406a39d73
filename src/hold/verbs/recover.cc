// recover <id> [--fresh]
#include "hold/verbs/recover.h"

#include <algorithm>

#include "base/boot_id.h"
#include "base/json_fields.h"
#include "base/paths.h"
#include "hold/verbs/dismiss.h"
#include "hold/verbs/list.h"
#include "hold/verbs/request.h"
#include "hold/verbs/start_holder.h"
#include "rude/holder_exchange.h"
#include "rude/session_record.h"

namespace ovix {
namespace {

using Json = nlohmann::json;

// Record key and holder flag of each carried option. recover_args and restored_options both walk
// this table, so what is passed on and what is reported stay the same set.
constexpr const char* kLaunchOptions[][2] = {
    {"model", "--model"}, {"provider", "--provider"}, {"effort", "--effort"}};

// The fallback stands in for a missing or non-text value; an empty text is returned as it is.
std::string text_or(const Json& object, std::string_view key, std::string fallback) {
  const std::string* text = json::text_field(object, key);
  return text ? *text : std::move(fallback);
}

// The string elements of an array under `key`, others skipped.
std::vector<std::string> strings_of(const Json& object, std::string_view key) {
  std::vector<std::string> out;
  const Json* array = json::field(object, key);
  if (!array || !array->is_array()) return out;
  for (const Json& element : *array) {
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

// Only a JSON true counts: a missing key, the number 1 or the text "true" all give false, so a
// damaged record switches no option on.
bool is_true(const Json& object, std::string_view key) {
  const Json* value = json::field(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

// Keeps the key in the printed answer, as null, when the row has no such value.
Json or_null(const Json& object, std::string_view key) {
  const Json* value = json::field(object, key);
  return value ? *value : Json(nullptr);
}

// What the new holder took over from the lost lane: the launch options, and the permission mode
// set by a request.
Json restored_options(const std::string& id, const Json& record) {
  Json restored = Json::object();
  for (const auto& [key, flag] : kLaunchOptions) {
    const std::string* value = json::text_field(record, key);
    // "ok" is true without asking the holder: the value was on the command line of a holder that
    // has started. A record with model "m" gives {"ok":true,"value":"m","via":"launch"}.
    if (value && !value->empty()) restored[key] = {{"ok", true}, {"value", *value}, {"via", "launch"}};
  }
  if (const std::string* mode = json::text_field(record, "mode")) {
    // Restored only when the new holder says it took the mode.
    Result<HolderReplies> got = holder_request(
        paths::sessions_dir(), id, confirmed(Json{{"mode", *mode}, {"op", "set_mode"}}), kConfirmWait);
    // A failed exchange, a refusal and silence all give ok false. The recovery goes on regardless,
    // and the caller sees the lost mode in the answer.
    const bool ok = got.ok() && find_acceptance(got->replies, "set_mode") != nullptr;
    restored["mode"] = {{"ok", ok}, {"value", *mode}};
  }
  return restored;
}

}  // namespace

// Builds the arguments from two sources: options come from the record, while folder, lane, tool
// and conversation id come from the recovery row. Whatever follows "--" has to be last, so that
// its words are not read as holder flags.
ArgList recover_args(const std::string& new_id, const std::string& old_id, const Json& record,
                     const Json& row, bool resume) {
  ArgList args = {"--id", new_id, "--crew", text_or(record, "crew", "CREW"),
                  "--cwd", text_or(row, "cwd", "/"), "--recovered-from", old_id};
  if (is_true(record, "owner_only")) args.push_back("--owner-only");
  // A lane that is not an agent's gets its recorded command after "--" and returns here, so
  // `resume` and the launch options have no effect on it.
  if (!json::field_is(row, "lane", "agent")) {
    args.push_back("--");
    for (std::string& word : strings_of(record, "command")) args.push_back(std::move(word));
    return args;
  }
  args.insert(args.end(), {"--agent", text_or(row, "source", "")});
  if (is_true(record, "cli_answers")) args.push_back("--allow-cli-answers");
  for (const auto& [key, flag] : kLaunchOptions) {
    const std::string* value = json::text_field(record, key);
    // Empty values are left out, as restored_options does; otherwise a flag would be passed with
    // nothing to set.
    if (value && !value->empty()) args.insert(args.end(), {flag, *value});
  }
  // The fallback is an empty id, so the caller should ask for a resume only when the row is
  // resumable, as cmd_recover does.
  if (resume) args.insert(args.end(), {"--resume", text_or(row, "agent_session_id", "")});
  std::vector<std::string> vendor_args = strings_of(record, "vendor_args");
  // The separator is added only when something follows it. With model "m", a resume of "s" and one
  // vendor argument "x", the list ends in --model m --resume s -- x.
  if (!vendor_args.empty()) {
    args.push_back("--");
    args.insert(args.end(), vendor_args.begin(), vendor_args.end());
  }
  return args;
}

Outcome cmd_recover(const ParsedArgs& args) {
  const bool resume = !args.has("--fresh");
  const std::string& old_id = args.positional(0);

  const std::string dir = paths::sessions_dir();
  const std::string boot = boot_id();
  // Success means the session may be recovered and yields its record; a missing session or a live
  // holder comes back as the error. The same boot id goes to recovery_row, so both judge the
  // record against one boot.
  Result<Json> checked = check_holder_alive(dir, old_id, boot);
  if (!checked.ok()) return check_refusal(old_id, checked.error());
  const Json& record = *checked;
  const Json row = recovery_row(old_id, record, boot);
  if (json::field_is(row, "reason", "cwd_missing")) {
    return print_json_exit({{"cwd", or_null(row, "cwd")}, {"error", "cwd_missing"}, {"id", old_id},
                            {"ok", false}},
                           HolderExitCode::kUsage);
  }
  const bool agent = json::field_is(row, "lane", "agent");
  // Concerns agent lanes only, and --fresh gets past it because no conversation is then resumed.
  // Other lanes go on whatever the flag says.
  if (agent && resume && !is_true(row, "resumable")) {
    return print_json_exit({{"error", "vendor_no_resume"},
                            {"hint", "recover --fresh starts a new conversation in the same place"},
                            {"id", old_id},
                            {"ok", false},
                            {"reason", or_null(row, "reason")},
                            {"source", or_null(row, "source")}},
                           HolderExitCode::kVendorNoResume);
  }

  Result<std::string> program = own_executable();
  if (!program.ok()) return die_with(program.error().message, HolderExitCode::kUsage);
  const std::string new_id = fresh_session_id(dir);
  const ArgList holder_args = recover_args(new_id, old_id, record, row, agent && resume);
  // Returning here leaves the old session's files in place, so a failed start can be followed by
  // another recover of the same id.
  if (std::optional<Outcome> failed = start_holder(*program, holder_args, dir, new_id)) {
    return *failed;
  }
  // Has to follow start_holder, since restoring the mode sends a request to the new holder.
  const Json restored = agent ? restored_options(new_id, record) : Json::object();
  // The successor runs: what the lost holder left goes, so its id can be used again.
  remove_dead_session_files(dir, old_id, false);
  // Read back from disk so the answer shows the new session's own record, not the old one that
  // `record` still refers to.
  const std::optional<Json> new_record = read_record(new_id);
  if (!new_record) return no_such_session_answer(new_id);
  return print_json_exit({{"id", new_id},
                          {"ok", true},
                          {"record", *new_record},
                          {"recovered_from", old_id},
                          {"restored", restored},
                          {"resumed", agent && resume}},
                         HolderExitCode::kOk);
}

}  // namespace ovix
