// The pending holds of the Touch ID approval gate `ulvet`, and the command that decides one.
//
// The gate tool reports its holds as a "ulvet.gate/1" document:
//   {"schema":"ulvet.gate/1","holds":[{"id":"H1a2b","layer":2,"detail":"...","client":"claude",
//     "created":"2025-03-01T09:30:05Z","url":"...","expires_at":"...","status":"pending"}, ...]}
// and takes a decision as `ulvet gate approve|deny <id>` (status 0 decided, 5 Touch ID cancelled
// or refused). The decision runs through one constant shell script that gets every value as a
// positional argument; the id is checked first and the shown texts lose their control
// characters, so nothing from the document can change what the script does or forge its lines.
//
// Everything here is pure; running the command and fetching the document are the caller's. The
// Touch ID prompt itself belongs to the gate tool; on this platform there is none to show (see
// touchIdAvailable()). Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox::UlvetGate {

struct Hold {
  std::string id;             // "H" and hexadecimal digits, 2 to 40 characters
  std::int64_t layer = 1;     // 2 for a request, anything else an action
  std::string detail;         // what is to be approved, as the tool words it
  std::optional<std::string> client;  // the client the requester claims to be
  std::optional<double> created;      // seconds since the epoch
  std::optional<std::string> url;     // passed through unchanged
  std::optional<double> expiresAt;

  std::string kind() const;                    // "REQUEST" for layer 2, else "ACTION"
  std::optional<std::string> claimed() const;  // the trimmed client, unless empty or "mcp-unknown"
  std::string who() const;                     // "SAYS <CLAIMED>" or "UNKNOWN AGENT"
  std::optional<double> deadline() const;      // expiresAt, else created + 120 s for a request

  bool operator==(const Hold&) const = default;
};

enum class Decision { approve, deny };
std::string_view raw(Decision decision);
std::optional<Decision> decisionFromRaw(std::string_view text);

inline constexpr std::string_view schema = "ulvet.gate/1";

// The script that carries out a decision ($0 the tool, $1 the decision, $2 the id, $3 the kind
// and detail line, $4 the who line): 308 bytes.
extern const std::string_view decideScript;

struct Read {
  std::vector<Hold> holds;   // the pending holds, in document order
  std::int64_t dropped = 0;  // pending entries that did not read as holds
  bool operator==(const Read&) const = default;
};

// The pending holds of a document; nothing when it is not a usable "ulvet.gate/1" document.
std::optional<Read> read(std::string_view data);
std::optional<std::vector<Hold>> parse(std::string_view data);

// "H" then 1 to 39 hexadecimal digits (ASCII, either case).
bool validID(std::string_view id);

// {"/bin/sh", "-c", decideScript, ulvet, decision, id, kind + " · " + detail, who}; nothing
// for a hold whose id breaks the rule.
std::optional<std::vector<std::string>> decideCommand(std::string_view ulvet, Decision decision,
                                                      const Hold& hold);

// Control characters (Cc, Cf) to spaces, then at most 300 scalars.
std::string printable(std::string_view text);

// "12 s", "3 m", "5 h", "2 d" for a number of seconds (negative counts as 0).
std::string age(double seconds);

// Whether this machine can show a Touch ID prompt. Linux has none: always false, and callers
// show the gate's holds with approval left to the gate tool's own fallback.
bool touchIdAvailable();

}  // namespace mox::UlvetGate
