/*
 * Runs the key-store tool once over a record and sorts the way it ended into signed, refused,
 * denied or failed. tarnelApprove checks the tool's file, feeds it the record and waits;
 * signOutcome then reads the finished run and starts nothing itself. Its checks go from the run as
 * a whole (started, in time, ended by itself) to the exit status and last to the printed JSON, and
 * the later ones rely on the earlier ones having passed.
 */
#include "core/approvals/tarnel_approve.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/json_fields.h"
#include "base/paths.h"
#include "base/text/char_class.h"
#include "base/utf8.h"
#include "core/approvals/approval_record.h"
#include "core/approvals/presence_proof.h"
#include "core/common/user_folders.h"

namespace mox::ActCommand {

namespace {

bool is_executable_file(const std::string& path) {
  // stat follows links, so a link to the tool passes. The regular-file test is needed because a
  // directory can pass X_OK too.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Drops the fraction: 300 gives "300" and 2.9 gives "2".
std::string seconds_text(double seconds) {
  return std::to_string(static_cast<long long>(seconds));
}

}  // namespace

SignOutcome SignOutcome::ofSigned(Signed signature) {
  return SignOutcome{Kind::signed_, std::move(signature), {}};
}

SignOutcome SignOutcome::refused(std::string text) {
  return SignOutcome{Kind::refused, {}, std::move(text)};
}

SignOutcome SignOutcome::denied(std::string text) {
  return SignOutcome{Kind::denied, {}, std::move(text)};
}

SignOutcome SignOutcome::failed(std::string text) {
  return SignOutcome{Kind::failed, {}, std::move(text)};
}

std::string tarnelPath(std::string_view home) {
  return ovix::paths::join(home, ".local/bin/tarnel");
}

SignOutcome tarnelApprove(std::string_view record) {
  return tarnelApprove(record, TarnelOptions{home_folder(), std::nullopt, kTarnelTimeout});
}

SignOutcome tarnelApprove(std::string_view record, const TarnelOptions& options) {
  const std::string path = tarnelPath(options.home);
  if (!is_executable_file(path)) return SignOutcome::failed("tarnel isn't installed at " + path);
  RunRequest request;
  request.command.argv = {path, "approve", "--domain", std::string(PresenceProof::domain),
                          "--stdin"};
  request.command.env = options.env;
  request.stdin_mode = Input::pipe;
  // Copied by length, so zero bytes and a final line feed, or the lack of one, stay as they are; a
  // changed byte would change the digest.
  request.input = std::string(record);
  request.stdout_mode = Output::capture;
  request.stderr_mode = ErrorOutput::capture;
  request.timeout = options.timeout;
  const RunResult run = mox::run(request);
  if (!run.started) return SignOutcome::failed("couldn't start tarnel: " + run.start_error);
  return signOutcome(run, options.timeout);
}

SignOutcome signOutcome(const RunResult& run, double timeout) {
  if (!run.started) return SignOutcome::failed("couldn't start tarnel: " + run.start_error);
  // Tested before the exit status, because a run ended at the deadline can carry a signal or a
  // status as well, and neither may pass for an answer.
  if (run.timed_out) {
    return SignOutcome::failed("tarnel didn't answer within " + seconds_text(timeout) + "s");
  }
  // Trimmed so that blank error output counts as no reason and the fallback texts below are used.
  const std::string reason(ovix::text::trim(ovix::utf8::lossy(run.err),
                                            ovix::text::Trim::white_space_and_line_ends));
  if (!run.exit.exit_code) {
    // Ended by a signal (or its status was lost): never an answer, whatever the signal's number.
    if (!reason.empty()) return SignOutcome::failed(reason);
    if (run.exit.signal) {
      return SignOutcome::failed("tarnel ended by signal " + std::to_string(*run.exit.signal));
    }
    return SignOutcome::failed("tarnel ended without an exit status");
  }
  const int status = *run.exit.exit_code;
  if (status == 0) {
    // The field pointers refer to strings inside `answer`, which has to live until they are copied
    // into Signed.
    const std::optional<nlohmann::json> answer = ovix::json::parse_object(run.out);
    const std::string* domain = answer ? ovix::json::text_field(*answer, "domain") : nullptr;
    const std::string* key_id = answer ? ovix::json::text_field(*answer, "key_id") : nullptr;
    const std::string* sig = answer ? ovix::json::text_field(*answer, "sig") : nullptr;
    const std::string* digest = answer ? ovix::json::text_field(*answer, "record_sha256") : nullptr;
    const nlohmann::json* v = answer ? ovix::json::field(*answer, "v") : nullptr;
    // The null tests stand before the dereferences they guard. Truncated output is turned down
    // even if what was kept happens to parse.
    if (v == nullptr || !isNumberOne(*v) || domain == nullptr ||
        *domain != PresenceProof::domain || key_id == nullptr || sig == nullptr ||
        digest == nullptr || run.stdout_truncated) {
      return SignOutcome::failed("tarnel approve printed an unexpected shape");
    }
    return SignOutcome::ofSigned(Signed{*key_id, *sig, *digest});
  }
  // Status 2 alone is not enough: with other error text it falls through to the last line and that
  // text is shown.
  if (status == 2 && reason.find("unrecognized subcommand") != std::string::npos) {
    return SignOutcome::failed("this tarnel has no `approve` (needs 0.6.0)");
  }
  if (status == 11) return SignOutcome::refused(reason.empty() ? "APPROVE_REFUSED" : reason);
  if (status == 12) return SignOutcome::denied(reason.empty() ? "APPROVE_DENIED" : reason);
  return SignOutcome::failed(reason.empty() ? "tarnel exited " + std::to_string(status) : reason);
}

}  // namespace mox::ActCommand
