// The live effects of `mox act` for this user, and the two rules they are made of that can be
// checked without the machine: the roster's live-grant check and the device name.
//
//   allowlist   ~/.config/mox/actions.toml          trusted   the key-store tool's trust anchor
//   grantLive   ~/.config/mox/people.toml           sign      ~/.local/bin/tarnel approve
//   run         the action runner                   projectDir ~/.qiv/registry.roots
//   ledger      the consumed-approvals ledger       audit     ~/Library/Logs/Mox/access-audit.jsonl
//   now         the clock                           device    this machine's name
//   say         standard output, one line each
//
// The proposer's grant: a "tag:" login is live only through its grant's last day (today, UTC, or
// later); any other login is live only when a grant names it exactly. Nobody else is live, so an
// actor the roster does not know is refused as a gone grant.
//
// live() reads the clock and the host name when it is made; any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/approvals/act_command.h"

namespace mox::ActCommand {

// The live world; made anew on every call (a fresh ledger, the device name worked out again).
World live();

// Whether the roster text holds a live grant for `actor` on the UTC day of `now`.
bool grantLiveIn(std::string_view roster, std::string_view actor, double now);

// The device name of a computer name: lower-cased, spaces to "-", only ASCII a-z, 0-9 and "-"
// kept, cut to 128 characters; "mac" when nothing is left.
std::string deviceName(std::string_view computerName);

}  // namespace mox::ActCommand
