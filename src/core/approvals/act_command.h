// `mox act`: the command through which an agent proposes one of the operator's allow-listed
// actions and the operator's presence-signed approval turns into exactly one run of it.
//
//   mox act list [--json]
//   mox act approve --request <id> --channel <ch> --project <p> --name <n>
//                   [--proposer <actor>] [--json]
//
// The `mox` command line passes the words after `act` to main() and exits with what it returns:
//   0 listed, or the action ran and exited 0    1 error       2 usage
//   10 the action ran and failed                11 the key-store tool refused
//   12 the operator denied                      13 refused
//
// Every effect goes through a World, so the whole command runs unchanged against test effects;
// the real one is made by live() (act_world.h). Everything printed goes through the world's `say`, one line at a
// time; nothing goes to standard error. Text that came from outside (arguments, the tool's
// reasons, the allowlist's problem lines) has its control characters escaped before it is said
// as text; the JSON documents escape them as JSON does.
//
// Runs on its caller's thread and blocks while the operator answers and while the action runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/access/access_audit.h"
#include "core/approvals/action_allowlist.h"
#include "core/approvals/action_process.h"
#include "core/approvals/nonce_ledger.h"
#include "core/approvals/tarnel_anchor.h"
#include "core/approvals/tarnel_approve.h"

namespace mox::ActCommand {

// The injected effects of one command.
struct World {
  std::function<ActionAllowlist::Read()> allowlist;                  // the action allowlist
  std::function<std::optional<TarnelAnchor::Keys>()> trusted;        // the anchor's keys
  std::function<bool(const std::string& actor)> grantLive;           // a live roster grant?
  std::function<SignOutcome(const std::string& record)> sign;        // operator approves, signs
  std::function<Ran(const std::vector<std::string>& argv, const std::string& folder)> run;
  std::function<std::optional<std::string>(const std::string& project)> projectDir;
  std::shared_ptr<NonceLedger> ledger;                               // consumed approvals
  std::function<void(const AccessAudit::Entry&)> audit;              // one audit line
  std::function<double()> now;                                       // seconds since the epoch
  std::string device;                                                // written into records
  std::function<void(const std::string& line)> say;                  // prints one line
  // The home folder that the allowlist's path is named under in messages.
  std::string home;
};

inline constexpr std::string_view kDefaultProposer = "tag:roruvov";
inline constexpr std::string_view kUsage =
    "usage: mox act list | approve --request \u2026 --channel \u2026 --project \u2026 --name \u2026 "
    "[--proposer \u2026] [--json]";
inline constexpr std::string_view kApproveUsage =
    "usage: mox act approve --request <decision env id> --channel <ch> --project <p> --name <n> "
    "[--proposer tag:roruvov]";

// Runs one `act` command with `args` (the verb first) and returns its exit status.
std::int32_t main(const std::vector<std::string>& args, const World& world);

// Prints `value` as one JSON line (keys sorted, "/" not escaped) through `say`; prints nothing
// when it cannot be written.
void emit(const nlohmann::json& value, const std::function<void(const std::string&)>& say);

}  // namespace mox::ActCommand
