/*
 * Carries one approval from the allow-list lookup to the reported run, with each effect reached
 * through the World passed in. The entry found first is shown to the operator and its digest goes
 * into the record that is signed; after signing, the allowlist, trusted keys and grant are read
 * afresh and handed to the authorization with the envelope. Only a verdict without a refusal leads
 * on to the run, the audit line and a "ran" or "ran-failed" result. Each exit goes through the
 * Reporter, which turns one outcome into either a JSON document or a text line.
 */
#include "core/approvals/act_approve.h"

#include <cmath>
#include <optional>

#include "base/log_escape.h"
#include "base/saturating.h"
#include "base/utf8.h"
#include "core/approvals/action_runner.h"
#include "core/approvals/approval_record.h"
#include "core/approvals/base64.h"
#include "core/approvals/crypto.h"
#include "core/approvals/presence_envelope.h"
#include "core/approvals/presence_proof.h"

namespace mox::ActCommand {

namespace {

constexpr std::string_view kDash = " \u2014 ";

// Prints the result of one approve and returns its status.
class Reporter {
 public:
  Reporter(const std::string& request, const std::string& channel, const std::string& project,
           const std::string& name, bool json, const World& world)
      : json_(json), world_(world) {
    // Arguments are shown as given; bytes that are not UTF-8 are replaced so the document can
    // always be written.
    document_ = {{"schema", kResultSchema},
                 {"request", ovix::utf8::lossy(request)},
                 {"channel", ovix::utf8::lossy(channel)},
                 {"project", ovix::utf8::lossy(project)},
                 {"name", ovix::utf8::lossy(name)}};
  }

  // The document with `extra` keys added (replacing keys of the same name).
  std::int32_t report(std::int32_t status, std::string_view outcome, nlohmann::json extra) const {
    // Works on a copy, so the stored base document stays as built and the reporter can be const.
    nlohmann::json document = document_;
    document["outcome"] = outcome;
    for (auto& [key, value] : extra.items()) document[key] = value;
    if (json_) {
      emit(document, world_.say);
      return status;
    }
    std::string line = "mox act: " + std::string(outcome);
    // Of the extra keys, text mode shows "detail" alone; the exit code, tail and presence keys
    // reach the user only through the JSON document.
    if (const auto detail = extra.find("detail"); detail != extra.end() && detail->is_string()) {
      line += std::string(kDash) + ovix::escape_controls(detail->get<std::string>());
    }
    world_.say(line);
    return status;
  }

  std::int32_t operator()(std::int32_t status, std::string_view outcome,
                          std::string detail) const {
    return report(status, outcome, nlohmann::json{{"detail", ovix::utf8::lossy(detail)}});
  }

 private:
  nlohmann::json document_;
  bool json_;
  const World& world_;
};

std::string withoutTagPrefix(std::string text) {
  // The search restarts at the front after each erase, so a prefix formed by an erase goes too:
  // "tatag:g:x" becomes "tag:x" and then "x".
  for (std::size_t at; (at = text.find("tag:")) != std::string::npos;) text.erase(at, 4);
  return text;
}

}  // namespace

std::string tail(std::string_view output) {
  // Walk back over kTailLines - 1 line feeds: what follows is the last kTailLines pieces.
  std::size_t start = output.size();
  std::size_t feeds = 0;
  while (start > 0) {
    // Breaks at the kTailLines-th line feed from the end, with start just after it. A final line
    // feed counts as well, since an empty piece follows it: output ending in "\n" keeps 39 lines
    // of text and that empty piece. Shorter output runs down to start 0 and is returned whole.
    if (output[start - 1] == '\n' && ++feeds == kTailLines) break;
    --start;
  }
  return std::string(output.substr(start));
}

std::int64_t nonEmptyLines(std::string_view output) {
  std::int64_t count = 0;
  std::size_t from = 0;
  while (from < output.size()) {
    // The last piece may have no line feed, so the end is capped at the size; from then passes the
    // size and the loop stops. For "a\n\nb" the pieces are "a", "" and "b", which counts 2.
    const std::size_t end = std::min(output.find('\n', from), output.size());
    if (end > from) ++count;
    from = end + 1;
  }
  return count;
}

std::int32_t approve(const std::string& request, const std::string& channel,
                     const std::string& project, const std::string& name,
                     const std::string& proposer, bool json, const World& world) {
  const Reporter result(request, channel, project, name, json, world);

  const ActionAllowlist::Read found = world.allowlist();
  // Points into found.entries, so found has to stay alive and unchanged for as long as entry is
  // used.
  const ActionEntry* entry = nullptr;
  for (const ActionEntry& candidate : found.entries) {
    if (candidate.project == project && candidate.name == name) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) return result(13, "refused", std::string(message(ActionRefusal::notAllowlisted)));
  // Checked before anything is signed: without a summary the operator would have nothing to read
  // that says what is being approved.
  const std::optional<std::string> summary = entry->summary();
  if (!summary) return result(13, "refused", "the entry's summary can't be shown in the sheet");
  const std::optional<std::string> folder = world.projectDir(project);
  if (!folder) return result(1, "error", "no directory for project " + project);

  // Ties the record to the entry as read now. The authorization below is given a list read later,
  // so the digest is what connects the two readings.
  const std::string digest = entry->sha256();
  if (!json) {
    world.say("approve for " + ovix::escape_controls(proposer) + ", request " +
              ovix::escape_controls(request) + " on #" + ovix::escape_controls(channel) + ":");
    world.say("  " + *summary);
    world.say("  in " + ovix::escape_controls(*folder) + "   [" + digest.substr(0, 8) + "]");
  }

  // Drawn anew for each call, so two approvals of the same action within the same second still
  // have different records.
  const std::optional<std::string> random = Crypto::randomBytes(16);
  if (!random) return result(1, "error", "no randomness");
  // The values are positional and several neighbours are strings, so a swapped pair would still
  // compile. The time is cut to whole seconds: 1700000000.9 becomes 1700000000.
  const ApprovalRecord record{request,
                              channel,
                              "approve",
                              digest,
                              PresenceProof::hex(*random),
                              ovix::saturating_int(std::trunc(world.now())),
                              world.device,
                              *summary};
  const std::string bytes = record.canonical();
  if (bytes.empty()) {
    // A text that is not UTF-8 has no canonical form: there is nothing the operator could sign
    // that the authorization would read back.
    return result(13, "refused", std::string(message(ActionRefusal::badRecord)));
  }

  // Blocks until the operator has answered. The bytes are kept unchanged from here on, because the
  // hash check and the envelope both have to speak of exactly what was sent.
  const SignOutcome outcome = world.sign(bytes);
  switch (outcome.kind) {
    case SignOutcome::Kind::refused: return result(11, "tarnel-refused", outcome.text);
    case SignOutcome::Kind::denied: return result(12, "denied", outcome.text);
    case SignOutcome::Kind::failed: return result(1, "error", outcome.text);
    case SignOutcome::Kind::signed_: break;
  }
  // The tool reports the hash of the record it signed, and it must equal the hash of ours. An
  // empty hash is refused on its own, or two empty texts would compare equal.
  const std::string sent = PresenceProof::sha256Hex(bytes);
  if (sent.empty() || outcome.signature.recordSha256 != sent) {
    return result(13, "refused", "tarnel signed different bytes than Mox sent");
  }
  const PresenceEnvelope envelope{1, Base64::encode(bytes), outcome.signature.sig,
                                  outcome.signature.keyId};

  // Read again, or for the keys and the grant for the first time, after the wait for the operator,
  // so that a change made during the wait counts. Moving these reads above the signing would let
  // an entry or grant removed meanwhile still pass.
  const ActionAllowlist::Read now = world.allowlist();
  const std::optional<TarnelAnchor::Keys> trusted = world.trusted();
  const bool live = world.grantLive(proposer);
  const ActionVerdict verdict = ActionRunner::authorize(request, project, name, envelope,
                                                        now.entries, trusted, live, *world.ledger);
  if (const ActionVerdict::Refuse* refused = verdict.refused()) {
    std::string detail(message(refused->refusal));
    if (!refused->detail.empty()) detail += " (" + refused->detail + ")";
    return result(13, "refused", detail);
  }
  // Dereferenced without a check; this relies on a verdict holding a run whenever it holds no
  // refusal.
  const ActionVerdict::Run& run = *verdict.ran();

  const double started = world.now();
  // Runs the argument list that the verdict returned, not the one from the first reading. The
  // folder is the one looked up before signing, which text mode has shown to the operator.
  const Ran ran = world.run(run.entry.run, *folder);

  // Written before the result is reported and whatever the exit code was; ends before the run
  // leave no audit line here. The actor loses the tag prefix while login keeps it: proposer
  // "tag:bot" with request "r1" gives "agent:bot#r1" in the actor and "tag:bot" as the login.
  AccessAudit::Entry audit;
  audit.at = started;
  audit.seconds = ran.seconds;
  audit.actor = "human:dreb via agent:" + withoutTagPrefix(proposer) + "#" + request;
  audit.login = proposer;
  audit.kind = "agent";
  audit.op = "action";
  audit.session = "-";
  audit.project = project;
  audit.view = project + "/" + name;
  // Size and line count describe the whole output held in ran, not the shortened tail in the
  // document.
  audit.bytes = static_cast<std::int64_t>(ran.output.size());
  audit.lines = nonEmptyLines(ran.output);
  audit.scrubbed = 0;
  audit.ended = "exit " + std::to_string(ran.code);
  world.audit(audit);

  const std::string detail =
      "exit " + std::to_string(ran.code) + " after " + std::to_string(ran.seconds) + "s";
  nlohmann::json extra = {{"exit", ran.code},
                          {"seconds", ran.seconds},
                          {"tail", tail(ran.output)},
                          {"presence", envelope.json()},
                          {"detail", detail}};
  // Any exit code but 0 gives status 10, and the code itself is kept in the "exit" key: an action
  // that exits with 3 reports 10 and "exit": 3.
  return ran.code == 0 ? result.report(0, "ran", std::move(extra))
                       : result.report(10, "ran-failed", std::move(extra));
}

}  // namespace mox::ActCommand
