// dismiss <id>
#include "hold/verbs/dismiss.h"

#include <sys/stat.h>

#include "base/boot_id.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/paths.h"
#include "base/whole_file.h"
#include "rude/session_record.h"

namespace ovix {
namespace {

using Json = nlohmann::json;

// These words serve twice: as the Error message that check_refusal compares, and as the text
// printed in the JSON answer. Changing one changes what callers of the verb read.
constexpr std::string_view kNoSuchSession = "no_such_session";
constexpr std::string_view kHolderAlive = "holder_alive";

Error no_such_session() {
  return Error{std::string(kNoSuchSession), status_number(HolderExitCode::kNoSuchSession)};
}

}  // namespace

Result<Json> check_holder_alive(const std::string& dir, const std::string& id,
                                std::string_view boot) {
  std::optional<Json> record = load_record(dir, id);
  // The `holder_pid` test comes before the liveness check, so session_is_live is only asked about
  // a record that has that key.
  if (!record || !json::field(*record, record_keys::kHolderPid)) return no_such_session();
  if (session_is_live(dir, id, *record, boot)) {
    return Error{std::string(kHolderAlive), status_number(HolderExitCode::kRefused)};
  }
  return std::move(*record);
}

// Only the message decides the answer: anything other than kHolderAlive is printed as
// no_such_session, and `error.code` is not read. A new error word in check_holder_alive needs its
// own branch here.
Outcome check_refusal(const std::string& id, const Error& error) {
  if (error.message == kHolderAlive) {
    return print_json_exit({{"error", "refused"}, {"id", id}, {"ok", false}, {"reason", kHolderAlive}},
                           HolderExitCode::kRefused);
  }
  return print_json_exit({{"error", kNoSuchSession}, {"id", id}, {"ok", false}},
                         HolderExitCode::kNoSuchSession);
}

Outcome cmd_dismiss(const ParsedArgs& args) {
  const std::string& id = args.positional(0);
  if (!is_session_id(id)) return check_refusal(id, no_such_session());
  const std::string dir = paths::sessions_dir();
  const std::string path = session_path(dir, id, kRecordSuffix);
  struct stat st {};
  // This has to come before check_holder_alive, which would turn a missing record into
  // no_such_session (2); here it is a success, "already gone" (0).
  if (::stat(path.c_str(), &st) != 0) {
    return print_json_exit({{"already", "gone"}, {"id", id}, {"ok", true}}, HolderExitCode::kOk);
  }
  Result<Json> checked = check_holder_alive(dir, id, boot_id());
  if (!checked.ok()) return check_refusal(id, checked.error());
  Json& record = *checked;
  // A repeated dismiss returns before the write, so the first `dismissed_at` stays.
  if (const Json* dismissed = json::field(record, record_keys::kDismissed); dismissed && *dismissed == true) {
    return print_json_exit({{"already", "dismissed"}, {"id", id}, {"ok", true}}, HolderExitCode::kOk);
  }
  record[record_keys::kDismissed] = true;
  record[record_keys::kDismissedAt] = now_epoch_secs();
  // The loaded record is written back with two keys set, so its other fields are kept. If it
  // cannot be turned into text, the file is not touched.
  const std::optional<std::string> text = json::write(record);
  if (!text || !files::write_whole(path, *text)) {
    return print_json_exit({{"error", "write_failed"}, {"id", id}, {"ok", false}},
                           HolderExitCode::kNoAnswer);
  }
  return print_json_exit({{"dismissed", true}, {"id", id}, {"ok", true}}, HolderExitCode::kOk);
}

}  // namespace ovix
