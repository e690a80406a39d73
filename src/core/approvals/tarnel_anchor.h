// The trust anchor: the public keys of the devices whose approvals this machine accepts. It is
// the key-store tool's file "/Library/Application Support/tarnel/anchor", which only the system
// administrator can write; this library only reads it, afresh for every approval check, so a
// changed anchor counts at the next check.
//
//   tarnel-anchor-v1                 the first line that is not blank, exactly
//   local=04a1b2…                    name=key, split at the last "="; no spaces around it
//   phone:ana=04c3d4…                names are "local" or begin with "phone:"
//
// Lines are trimmed of spaces and tabs and blank ones are skipped. A key is 130 hexadecimal
// digits (either case): the uncompressed P-256 point, which must lie on the curve. A later line
// of the same name replaces an earlier one; at least one key must be named. Any defect voids the
// whole file, so one damaged line never leaves a partial list of trusted keys; the reason is not
// told (the authorization refuses with "no trust root").
//
// parse() is pure; load() reads one file. Any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "core/approvals/crypto.h"

namespace mox::TarnelAnchor {

using Keys = std::map<std::string, Crypto::P256PublicKey>;

inline constexpr std::string_view path = "/Library/Application Support/tarnel/anchor";
inline constexpr std::string_view tag = "tarnel-anchor-v1";
// Larger files are refused: an anchor names a handful of devices (137 bytes a key line).
inline constexpr std::size_t kMaxBytes = 1 << 20;

// The keys of the anchor at `anchorPath`, or nothing when it is missing, unreadable, unsafe or
// invalid. Safe means: a regular file (a link is not followed), owned by root, writable by
// neither its group nor others, read through the same open descriptor that was checked, no
// larger than kMaxBytes, and UTF-8.
std::optional<Keys> load(const std::string& anchorPath);

// The same with another required owner, for tests, which cannot make files owned by root.
std::optional<Keys> load(const std::string& anchorPath, uid_t owner);

// The keys of an anchor's text, or nothing.
std::optional<Keys> parse(std::string_view text);

}  // namespace mox::TarnelAnchor
