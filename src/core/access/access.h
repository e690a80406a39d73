// The roster: who, besides this Mac's owner, may reach its sessions over the private network, in
// which role and for which projects. It is the file `~/.config/mox/people.toml`, read with the
// system's TOML reader, edited by hand or written back with render():
//
//   [[people]]                        a person, named by Tailscale login
//   login = "ana@example.com"         trimmed and lower-cased
//   role = "driver"                   viewer | driver | answerer ("owner" reads as answerer)
//   projects = ["shop", "site"]       folder names, lower-cased; "*" for every project
//   since = "2025-03-01"              kept and written back, not consulted
//
//   [[agents]]                        an agent machine, named by one of its Tailscale tags
//   tag = "tag:ci"                    with or without "tag:"; letters, numbers and "-"
//   projects = ["shop"]               never "*"
//   since = "2025-03-01"              the grant holds through `until`, or 7 days after `since`
//   until = "2025-03-31"              (UTC days, yyyy-MM-dd)
//
// Person grants never expire and are capped at answerer; agent grants are always viewer. The
// owner is never written here: the owner's grant is made when a peer is resolved and covers
// everything. Nothing here caches: the listener parses the file afresh for every connection and
// every roster check.
//
// Pure functions of their arguments (the moment `now` is passed in, as seconds since the epoch);
// any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/access/lobby_role.h"
#include "core/access/remote_viewer.h"

namespace mox::Access {

struct Grant {
  std::string login;  // a person's login, or an agent's key "tag:<name>"
  LobbyRole role = LobbyRole::viewer;
  std::vector<std::string> projects;  // lower-cased, none empty; "*" means every project
  std::string since;                  // the first day as written, or empty
  std::string until;                  // the last day as written, or empty; empty for a person

  bool allProjects() const;
  bool isAgent() const;  // the login begins with "tag:"
  bool operator==(const Grant&) const = default;
};

inline constexpr LobbyRole agentRole = LobbyRole::viewer;
inline constexpr int agentDays = 7;
inline constexpr int agentMaxDays = 90;
inline constexpr LobbyRole ceiling = LobbyRole::answerer;

// home + "/.config/mox/people.toml"; defaultPath() uses this user's home folder.
std::string defaultPath(std::string_view home);
std::string defaultPath();

// The grants of a roster in file order (people first, then agents) and the problems found, in
// the order found. A text the TOML reader refuses gives no grants and the one problem
// "people.toml: <message> (line <N>)".
struct Roster {
  std::vector<Grant> grants;
  std::vector<std::string> problems;
  bool operator==(const Roster&) const = default;
};
Roster parse(std::string_view text, double now);

// The roster text of the grants: two comment lines, then every agent, then every person.
// Parsing it gives the same grants back (people first).
std::string render(const std::vector<Grant>& grants);

// The grant of a peer that Tailscale names with `login` and `tags`: an agent machine
// ("tagged-devices") by the first live agent grant of one of its tags; the owner (the exact
// login `owner`, when known) with everything; a person by their grant, capped at answerer.
// Nothing for anybody else, and for a grant without projects.
std::optional<Grant> resolve(std::string_view login, const std::vector<std::string>& tags,
                             std::string_view owner, const std::vector<Grant>& roster, double now);

// Why a live viewer, admitted as `login` with `role` to a session of `project`, must go now:
// "grant expired", "access revoked", "role changed to <role> — reconnect" or
// "project <project> no longer shared"; nothing when it may stay (an owner always may).
std::optional<std::string> dropReason(std::string_view login, std::string_view project,
                                      LobbyRole role, std::string_view owner,
                                      const std::vector<Grant>& roster, double now);

// Whether an agent grant no longer holds at `now`: it has no usable last day, or that day is
// before today (UTC). Person grants never expire.
bool expired(const Grant& grant, double now);

// The last day of a grant: `until` when it is a day text; else 7 days after `since`; else nothing.
std::optional<std::string> lastDay(const Grant& grant);

// The UTC day of a moment, "yyyy-MM-dd".
std::string day(double moment);
// Midnight UTC of a day text. Only the canonical form reads (four-digit year, two-digit month
// and day, a real date), so that day texts compare as texts in calendar order.
std::optional<double> parseDay(std::string_view text);

// The key of a tag as the roster or Tailscale writes it: trimmed, lower-cased, "tag:" + name,
// where the name is ASCII letters, numbers and "-". Nothing for anything else.
std::optional<std::string> tagKey(std::string_view tag);

// The actor text of logs, hellos and audit lines: "agent:<tag>@<node>" for an agent's grant,
// "<role>:<user>@<node>" for anybody else.
std::string actor(const RemoteViewer::Peer& peer, const Grant& grant);

// The project of a working folder: its last component, lower-cased, cut before ".qiv-" (a
// worktree counts as its project).
std::string projectOfCwd(std::string_view cwd);

// Whether the grant covers the project of the folder.
bool inScope(std::string_view cwd, const Grant& grant);

// Whether the grant may see or open the session of a record: it covers the record's project,
// and an owner-only session is the owner's alone.
bool mayOpen(const nlohmann::json& record, const Grant& grant);

// The listing row of a record for a grant: the owner sees the record's summary; anybody else
// sees `project` in place of the folder path `cwd`.
nlohmann::json summary(const nlohmann::json& record, const Grant& grant);

}  // namespace mox::Access
