// Presence signing: the live `sign` effect of `mox act`. It hands an approval record's canonical
// bytes to the key-store tool, which asks the operator to approve on an enrolled device and signs
// the record with that device's key, and reads the tool's answer.
//
// The exchange with the tool (the file `~/.local/bin/tarnel`, run directly, never through a shell
// or the search path, with this process's environment and working folder):
//   arguments   approve --domain <PresenceProof::domain> --stdin
//   input       exactly the record bytes, then end of input
//   status 0    one JSON object on standard output: "v" 1, "domain" the label, "key_id", "sig"
//               (Base64 of a DER ECDSA signature over the label, a line feed and the record) and
//               "record_sha256" (lower-case hex SHA-256 of the bytes read); other keys ignored
//   status 11   the tool refuses to sign; 12 the operator denies (each with a reason on standard
//               error); 2 with "unrecognized subcommand" on standard error: a tool without
//               `approve`; anything else is a failure
// The signature, key id and digest are not judged here: the approve flow compares the digest and
// the authorization checks the rest.
//
// The tool runs through the one process runner: both pipes drained at once, a write to a tool
// that stopped reading fails without SIGPIPE, and a deadline (the operator's time to answer)
// after which the tool's whole process group is ended. A tool that ends by a signal or at the
// deadline has failed, whatever number its signal has.
//
// Blocks its caller until the tool has ended; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/runner.h"

namespace mox::ActCommand {

// The key-store tool's signature over one record, as the tool reports it.
struct Signed {
  std::string keyId;
  std::string sig;           // Base64 of the DER signature
  std::string recordSha256;  // hex SHA-256 of the bytes the tool signed
  bool operator==(const Signed&) const = default;
};

// The result of asking for a signature. For every case but `signed_` (the word alone is taken by
// the language), `text` is the detail shown to the user.
struct SignOutcome {
  enum class Kind {
    signed_,  // the operator approved and the tool signed
    refused,  // the tool refused to sign
    denied,   // the operator denied
    failed,   // the tool could not be used or answered badly
  };
  Kind kind = Kind::failed;
  Signed signature;  // with `signed_` only
  std::string text;  // with the others only

  static SignOutcome ofSigned(Signed signature);
  static SignOutcome refused(std::string text);
  static SignOutcome denied(std::string text);
  static SignOutcome failed(std::string text);
  bool operator==(const SignOutcome&) const = default;
};

// How long the operator has to answer on the device before the tool is ended.
inline constexpr double kTarnelTimeout = 300;

struct TarnelOptions {
  std::string home;                 // the tool is home + "/.local/bin/tarnel"
  std::optional<Environment> env;   // this process's own when absent
  double timeout = kTarnelTimeout;  // seconds
};

// home + "/.local/bin/tarnel".
std::string tarnelPath(std::string_view home);

// Asks the tool in this user's home folder, with this process's environment.
SignOutcome tarnelApprove(std::string_view record);
SignOutcome tarnelApprove(std::string_view record, const TarnelOptions& options);

// What a finished run of `tarnel approve` means (the run's deadline was `timeout` seconds).
SignOutcome signOutcome(const RunResult& run, double timeout);

}  // namespace mox::ActCommand
