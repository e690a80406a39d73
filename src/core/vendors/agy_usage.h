// The agy agent tool's quota and what one call of it amounts to: finding the tool, its JSON
// answer read into meters, the outcome of a call from its exit code and output streams (as
// `runCapturing` returns them), and a folder of do-nothing "open" and "xdg-open" programs that
// keeps a tool run in the background from opening a web browser.
//
// The readers are pure and may run on any thread; `agyBrowserGuard` writes files, atomically.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/vendors/vendor_usage.h"

namespace mox::VendorUsage {

// What one call of the tool amounts to.
struct AgyAsk {
  enum class Kind {
    ok,         // the answer was read: `meters`
    error,      // another failure: `message`, short, for the user
    auth,       // not signed in, or refused
    transport,  // the service cannot be reached (time-out, connection, name lookup)
  };
  Kind kind = Kind::error;
  std::vector<Meter> meters;
  std::string message;
  bool operator==(const AgyAsk&) const = default;

  static AgyAsk okWith(std::vector<Meter> meters) { return {Kind::ok, std::move(meters), {}}; }
  static AgyAsk errorWith(std::string message) { return {Kind::error, {}, std::move(message)}; }
  static AgyAsk authProblem() { return {Kind::auth, {}, {}}; }
  static AgyAsk transportProblem() { return {Kind::transport, {}, {}}; }
};

// What the shims hold, and the names they stand in for.
inline constexpr std::string_view agyGuardScript = "#!/bin/sh\nexit 0\n";

// The first of <home>/.local/bin/agy, /opt/homebrew/bin/agy and /usr/local/bin/agy that `exists`
// answers true for; nothing when none.
std::optional<std::string> agyPath(std::string_view home,
                                   const std::function<bool(const std::string&)>& exists);

// The answer's "command"."data"."groups" read into one meter per usable bucket, in group and
// bucket order (the list may be empty). Nothing when the answer is not a JSON object with those
// members of those types.
std::optional<std::vector<Meter>> agy(std::string_view usage);

// A readable answer of a call that exited 0 is `ok`; otherwise sign-in words give `auth`, a
// time-out (code 15 with no output) or connection words give `transport`, and anything else is
// `error` with the first non-blank line of standard error (at most 120 characters) or
// "exit <code>".
AgyAsk agyClassify(int32_t code, std::string_view stdoutBytes, std::string_view stderrBytes);

// Makes `dir` (with its parents) and in it the shims "open" and "xdg-open", mode 0755, each
// written only when missing or different and made executable when it is not. `dir` on success;
// nothing at the first failure (earlier steps stay done). For the shims to work the caller puts
// `dir` first on the child's PATH.
std::optional<std::string> agyBrowserGuard(const std::string& dir);

}  // namespace mox::VendorUsage
