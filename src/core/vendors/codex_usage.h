// The codex agent tool's plan limits, read over its own app server: a JSON-RPC 2.0 server on the
// tool's standard input and output that is started, asked for the account's rate limits and
// stopped again. Finding the tool, the request texts, the exchange, and the reply read into
// meters, plan and free limit resets.
//
// `codexRPC` runs a child and blocks; the other functions are pure and may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vendors/vendor_usage.h"

namespace mox::VendorUsage {

// One codex usage reading.
struct Codex {
  // The account's plan in upper case ("PLUS", "PRO", "TEAM" or another word upper-cased).
  std::optional<std::string> plan;
  // The primary window, then the secondary one, each when the reply gives its use.
  std::vector<Meter> meters;
  // Free limit resets the account holds now, and when the first of them expires.
  int64_t freeResets = 0;
  std::optional<double> nextFreeResetExpires;
  // The vendor reports that a limit has been reached.
  bool limitReached = false;
  bool operator==(const Codex&) const = default;
};

// The requests, each sent as one line followed by a line feed, byte for byte.
inline constexpr std::string_view codexHello =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"mox-usage","version":"1"}}})";
inline constexpr std::array<std::string_view, 2> codexAsk = {
    R"({"jsonrpc":"2.0","method":"initialized","params":{}})",
    R"({"jsonrpc":"2.0","id":2,"method":"account/rateLimits/read","params":{}})",
};

// The first of <home>/.local/bin/codex, /opt/homebrew/bin/codex and /usr/local/bin/codex that
// `exists` answers true for; nothing when none. Touches no file itself.
std::optional<std::string> codexPath(std::string_view home,
                                     const std::function<bool(const std::string&)>& exists);

// Starts the program at `codex` as "-s read-only -a on-request app-server" with this process's
// environment (USER and HOME filled in from the login user where missing), sends the
// initialize request, waits for its reply, sends the "initialized" notification and the
// rate-limit request, and returns the whole reply line to the latter. Both replies share one
// deadline, `timeout` seconds from the start. Nothing when the program cannot start, a write
// fails, the deadline passes, the output ends early or a reply carries "error"; lines that are
// not the awaited reply are skipped. Whatever happens, the child's group is ended (terminated,
// killed a second later if it is still there) and reaped, and the reading thread is joined,
// before the call returns: nothing of the exchange outlives it.
std::optional<std::string> codexRPC(const std::string& codex, double timeout);

// The reply line read: nothing unless a JSON object with an object "result" that holds a limits
// object ("rateLimitsByLimitId"."codex", else "rateLimits"). Missing windows, credits or plan
// give empty fields. Numbers may be JSON numbers, booleans (1 or 0) or texts holding a number.
std::optional<Codex> codex(std::string_view rateLimits);

// "5H" for 300 minutes, "WEEK" for 10080, "LIMIT" below 1, else whole days ("1D"), whole hours
// ("2H") or minutes ("45M").
std::string windowName(int64_t minutes);

// Nothing for an absent or empty text; otherwise the text upper-cased.
std::optional<std::string> codexPlan(const std::optional<std::string>& plan);

}  // namespace mox::VendorUsage
