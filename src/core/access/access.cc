/*
 * Reads the roster text into grants and answers from them who may reach which project, and in
 * which role. parse collects the grants and the problems met; resolve picks the one grant that
 * applies to a peer; that grant then goes to mayOpen, summary and actor. dropReason sends a viewer
 * already let in through resolve again, so later checks follow the same rules as admission.
 * Matching is by plain text equality, so it depends on logins, tags and project names having been
 * lower-cased beforehand. Nothing is remembered between calls: the caller passes the roster and
 * the time on each one.
 */
#include "core/access/access.h"

#include <algorithm>
#include <set>

#include "base/json_fields.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/internet_time.h"
#include "core/common/toml.h"
#include "core/common/user_folders.h"
#include "rude/session_record.h"

namespace mox::Access {

namespace {

using ovix::text::Trim;

// Grant has no separate field for its kind: this prefix on the login is what makes it an agent's.
// A person's login must therefore never begin with it, which both read_people and resolve enforce.
constexpr std::string_view kTagPrefix = "tag:";
constexpr std::string_view kDash = "\u2014";  // the em dash of the problem texts
constexpr double kDaySeconds = 86400;

std::string trimmed_lower(std::string_view text) {
  return ovix::text::to_lower(ovix::text::trim(text, Trim::white_space));
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The comparison is exact, so the project has to be lower-cased already, as projectOfCwd gives it.
// An empty project is covered only by "*", since parse drops empty names.
bool covers(const Grant& grant, std::string_view project) {
  return grant.allProjects() || contains(grant.projects, project);
}

// The pointer leads into the table itself, so it holds only while the table lives and is
// unchanged.
const TOMLValue* value_at(const TOMLTable& table, const std::string& key) {
  const auto it = table.find(key);
  return it == table.end() ? nullptr : &it->second;
}

std::string text_or_empty(const TOMLTable& table, const std::string& key) {
  const TOMLValue* value = value_at(table, key);
  const auto text = value != nullptr ? value->str() : std::nullopt;
  return text ? std::string(*text) : std::string();
}

// The projects of a roster entry: an array of texts, each trimmed and lower-cased, the empty
// ones dropped; anything else gives none.
std::vector<std::string> projects_of(const TOMLTable& entry) {
  std::vector<std::string> projects;
  const TOMLValue* value = value_at(entry, "projects");
  const auto texts = value != nullptr ? value->strArray() : std::nullopt;
  if (!texts) return projects;
  for (const std::string& text : *texts) {
    std::string project = trimmed_lower(text);
    if (!project.empty()) projects.push_back(std::move(project));
  }
  return projects;
}

// The entries of a `[[people]]` or `[[agents]]` array; none when the root holds no array there.
const TOMLValue::Array* entries(const TOMLTable& root, const std::string& name) {
  const TOMLValue* value = value_at(root, name);
  return value != nullptr ? value->arr() : nullptr;
}

// The logins kept so far, people and agents, for the "listed twice" check.
using Kept = std::set<std::string, std::less<>>;

// A login enters `kept` only once its entry has passed every check. If ana is listed first with an
// unknown role and then as driver, the first entry is skipped and the second still counts. Role
// and project problems are reported before the duplicate check, so even a repeated entry has them
// named.
void read_people(const TOMLTable& root, Kept& kept, Roster& out) {
  const TOMLValue::Array* people = entries(root, "people");
  if (people == nullptr) return;
  for (std::size_t i = 0; i < people->size(); ++i) {
    const TOMLTable* entry = (*people)[i].tbl();
    const TOMLValue* login_value = entry != nullptr ? value_at(*entry, "login") : nullptr;
    const auto login_text = login_value != nullptr ? login_value->str() : std::nullopt;
    const std::string login = login_text ? trimmed_lower(*login_text) : std::string();
    // An element that is not a table has a null `entry` and so an empty login. Leaving here is
    // what lets the lines below dereference `entry`. The index in the message counts from 0.
    if (login.empty()) {
      out.problems.push_back("people[" + std::to_string(i) + "]: no login");
      continue;
    }
    const TOMLValue* role_value = value_at(*entry, "role");
    const auto role_text = role_value != nullptr ? role_value->str() : std::nullopt;
    std::optional<LobbyRole> role = role_text ? lobbyRoleNamed(*role_text) : std::nullopt;
    if (!role) {
      out.problems.push_back(login + ": unknown role");
      continue;
    }
    // Lowered here because an owner role in a grant would open owner-only sessions in mayOpen and
    // show full folder paths in summary.
    if (*role == LobbyRole::owner) {
      out.problems.push_back(login + ": owner cannot be granted " + std::string(kDash) +
                             " read as answerer");
      role = LobbyRole::answerer;
    }
    std::vector<std::string> projects = projects_of(*entry);
    // Reported but not skipped: the grant stays in the roster, so it is written back by render and
    // holds its login against later duplicates. resolve is what refuses it.
    if (projects.empty()) {
      out.problems.push_back(login + ": no projects " + std::string(kDash) + " grants nothing");
    }
    if (kept.contains(login)) {
      out.problems.push_back(login + ": listed twice " + std::string(kDash) +
                             " the first line wins");
      continue;
    }
    // Kept as a person, this login would pass for an agent in isAgent. It is not added to `kept`,
    // so the same tag may still be listed under agents.
    if (login.starts_with(kTagPrefix)) {
      out.problems.push_back(login + ": a tag goes in [[agents]], not [[people]] " +
                             std::string(kDash) + " skipped");
      continue;
    }
    kept.insert(login);
    out.grants.push_back(Grant{login, *role, std::move(projects), text_or_empty(*entry, "since"), {}});
  }
}

// Since read_people never keeps a "tag:" login, a duplicate found here is always another agent
// entry. Expired grants are kept as well, so an expired first entry still wins over a later one
// with the same tag.
void read_agents(const TOMLTable& root, double now, Kept& kept, Roster& out) {
  const TOMLValue::Array* agents = entries(root, "agents");
  if (agents == nullptr) return;
  const std::string today = day(now);
  for (std::size_t j = 0; j < agents->size(); ++j) {
    const TOMLTable* entry = (*agents)[j].tbl();
    const TOMLValue* tag_value = entry != nullptr ? value_at(*entry, "tag") : nullptr;
    const auto tag_text = tag_value != nullptr ? tag_value->str() : std::nullopt;
    // Normalising first makes "CI" and "tag:ci" the same key, "tag:ci", so the duplicate check
    // sees them as one.
    const std::optional<std::string> key = tag_text ? tagKey(*tag_text) : std::nullopt;
    if (!key) {
      out.problems.push_back("agents[" + std::to_string(j) + "]: no usable tag");
      continue;
    }
    if (entry->contains("role")) {
      out.problems.push_back(*key + ": agents are always viewer " + std::string(kDash) +
                             " role ignored");
    }
    std::vector<std::string> projects = projects_of(*entry);
    // Has to come before the empty check: a list holding only "*" becomes empty here and is then
    // also reported as granting nothing.
    if (contains(projects, "*")) {
      out.problems.push_back(*key + ": \"*\" is never granted to an agent " + std::string(kDash) +
                             " dropped");
      std::erase(projects, "*");
    }
    if (projects.empty()) {
      out.problems.push_back(*key + ": no projects " + std::string(kDash) + " grants nothing");
    }
    if (kept.contains(*key)) {
      out.problems.push_back(*key + ": listed twice " + std::string(kDash) +
                             " the first line wins");
      continue;
    }
    Grant grant{*key, agentRole, std::move(projects), text_or_empty(*entry, "since"),
                text_or_empty(*entry, "until")};
    // The grant is built before its dates are judged because lastDay works on a Grant. A bad or
    // past date adds a problem but does not drop the grant; expired gives the same verdict again
    // when access is decided.
    const std::optional<std::string> last = lastDay(grant);
    if (!last) {
      out.problems.push_back(*key + ": no usable since or until " + std::string(kDash) +
                             " expired");
    } else if (*last < today) {
      out.problems.push_back(*key + ": expired after " + *last);
    }
    kept.insert(*key);
    out.grants.push_back(std::move(grant));
  }
}

// A text as a TOML string the reader gives back unchanged. Besides the backslash and the quote,
// a line feed is written as \n: written raw it would end the line and the roster with it.
std::string toml_string(std::string_view text) {
  std::string out = "\"";
  // Going byte by byte is enough for UTF-8, as the bytes of a multi-byte character never equal a
  // quote, backslash or line feed. The text a"b\c comes out as "a\"b\\c".
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string projects_line(const Grant& grant) {
  std::string line = "projects = [";
  for (std::size_t i = 0; i < grant.projects.size(); ++i) {
    if (i > 0) line += ", ";
    line += toml_string(grant.projects[i]);
  }
  return line + "]\n";
}

}  // namespace

bool Grant::allProjects() const { return contains(projects, "*"); }
bool Grant::isAgent() const { return login.starts_with(kTagPrefix); }

std::string defaultPath(std::string_view home) {
  return std::string(home) + "/.config/mox/people.toml";
}
std::string defaultPath() { return defaultPath(home_folder()); }

Roster parse(std::string_view text, double now) {
  Roster out;
  const TOML::Result parsed = TOML::parse(text);
  if (const auto* error = std::get_if<ConfigError>(&parsed)) {
    out.problems.push_back("people.toml: " + error->message + " (line " +
                           std::to_string(error->line) + ")");
    return out;
  }
  // The error case has returned above; std::get would throw if the result still held an error.
  const TOMLTable& root = std::get<TOMLTable>(parsed);
  Kept kept;
  read_people(root, kept, out);
  read_agents(root, now, kept, out);
  return out;
}

std::string render(const std::vector<Grant>& grants) {
  std::string out =
      "# Mox ACCESS roster \u2014 written by `mox roster` and the ACCESS tile. Roles: viewer | "
      "driver | answerer.\n"
      "# projects: folder names (an qiv worktree counts as its project); \"*\" = all. Owner is "
      "never granted here.\n";
  for (const Grant& g : grants) {
    if (!g.isAgent()) continue;
    // No role is written for an agent, because read_agents would report it as ignored on the next
    // read.
    out += "\n[[agents]]\ntag = " + toml_string(g.login) + "\n" + projects_line(g);
    if (!g.since.empty()) out += "since = " + toml_string(g.since) + "\n";
    if (!g.until.empty()) out += "until = " + toml_string(g.until) + "\n";
  }
  for (const Grant& g : grants) {
    if (g.isAgent()) continue;
    out += "\n[[people]]\nlogin = " + toml_string(g.login) + "\nrole = " + toml_string(name(g.role)) +
           "\n" + projects_line(g);
    if (!g.since.empty()) out += "since = " + toml_string(g.since) + "\n";
  }
  return out;
}

std::optional<Grant> resolve(std::string_view login, const std::vector<std::string>& tags,
                             std::string_view owner, const std::vector<Grant>& roster,
                             double now) {
  const std::string lower = ovix::text::to_lower(login);
  // Tagged machines share this one login, so only their tags can tell them apart. The branch
  // returns in every case, so a tagged machine never reaches the owner or person rules below.
  if (lower == RemoteViewer::taggedLogin) {
    std::vector<std::string> keys;
    for (const std::string& tag : tags) {
      if (auto key = tagKey(tag)) keys.push_back(std::move(*key));
    }
    const auto grant = std::find_if(roster.begin(), roster.end(), [&keys](const Grant& g) {
      return g.isAgent() && contains(keys, g.login);
    });
    if (grant == roster.end() || grant->projects.empty() || expired(*grant, now)) {
      return std::nullopt;
    }
    return *grant;
  }
  // An empty `owner` means the owner is not known. Without that test a peer with an empty login
  // would equal it and be granted everything. The comparison uses the login as received, not the
  // lower-cased copy.
  if (!owner.empty() && login == owner) return Grant{lower, LobbyRole::owner, {"*"}, {}, {}};
  // A tag key offered as a login is refused here; agents are resolved only through taggedLogin and
  // their tags.
  if (lower.empty() || lower.starts_with(kTagPrefix)) return std::nullopt;
  const auto grant = std::find_if(roster.begin(), roster.end(), [&lower](const Grant& g) {
    return !g.isAgent() && g.login == lower;
  });
  if (grant == roster.end() || grant->projects.empty()) return std::nullopt;
  Grant out = *grant;
  // Relies on LobbyRole values rising with power. parse already lowers owner, so this guards
  // against grants built some other way: owner comes down to answerer, viewer stays viewer.
  out.role = std::min(out.role, ceiling);
  return out;
}

std::optional<std::string> dropReason(std::string_view login, std::string_view project,
                                      LobbyRole role, std::string_view owner,
                                      const std::vector<Grant>& roster, double now) {
  if (role == LobbyRole::owner) return std::nullopt;
  const bool agent = login.starts_with(kTagPrefix);
  // Expiry is looked up separately because resolve gives the same empty answer for an expired
  // grant as for a missing one, and the reason would be lost.
  if (agent) {
    const auto listed_grant = std::find_if(roster.begin(), roster.end(),
                                           [login](const Grant& g) { return g.login == login; });
    if (listed_grant != roster.end() && listed_grant->isAgent() && expired(*listed_grant, now)) {
      return "grant expired";
    }
  }
  // An agent was admitted under its key, so the key is passed back as its only tag. tagKey leaves
  // "tag:ci" as it is, so the lookup meets the same roster entry.
  const std::optional<Grant> grant =
      agent ? resolve(RemoteViewer::taggedLogin, {std::string(login)}, owner, roster, now)
            : resolve(login, {}, owner, roster, now);
  if (!grant) return "access revoked";
  // Coverage is tested before the role, so a viewer who lost the project and changed role is told
  // about the project. Any change of role ends the visit, a raise included.
  if (covers(*grant, project)) {
    if (grant->role == role) return std::nullopt;
    return "role changed to " + std::string(name(grant->role)) + " " + std::string(kDash) +
           " reconnect";
  }
  return "project " + std::string(project) + " no longer shared";
}

// The last day itself still counts: with `until` 2025-03-31 the grant holds all that day and is
// expired from 2025-04-01 00:00 UTC. Comparing texts works because both sides have the fixed
// yyyy-MM-dd form.
bool expired(const Grant& grant, double now) {
  if (!grant.isAgent()) return false;
  const std::optional<std::string> last = lastDay(grant);
  return !last || *last < day(now);
}

std::optional<std::string> lastDay(const Grant& grant) {
  // An `until` that is set but unreadable gives no last day, even beside a good `since`, so a
  // typing error ends the grant instead of changing its length.
  if (!grant.until.empty()) {
    if (parseDay(grant.until)) return grant.until;
    return std::nullopt;
  }
  // A `since` of 2025-03-01 gives 2025-03-08. The sum starts at midnight UTC and adds whole days,
  // so it lands on midnight again.
  if (const auto since = parseDay(grant.since)) return day(*since + agentDays * kDaySeconds);
  return std::nullopt;
}

std::string day(double moment) { return ovix::text::utc_day(moment); }

std::optional<double> parseDay(std::string_view text) {
  // The length is tested first, so the fixed positions read here and in the loop all exist.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  return ovix::text::parse_internet_time(std::string(text) + "T00:00:00Z",
                                         ovix::text::Fraction::none);
}

std::optional<std::string> tagKey(std::string_view tag) {
  std::string key = trimmed_lower(tag);
  // The prefix is taken off once only: "tag:tag:ci" leaves "tag:ci", whose colon is then refused.
  if (key.starts_with(kTagPrefix)) key.erase(0, kTagPrefix.size());
  if (key.empty()) return std::nullopt;
  bool ok = true;
  ovix::text::for_each_scalar(key, [&ok](char32_t c, std::size_t, std::size_t) {
    const bool ascii_letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // The walk goes on after a bad character, so `ok` is combined with its old value to stay false
    // once it has failed.
    ok = ok && (ascii_letter || c == '-' || ovix::text::is_numeric(c));
  });
  if (!ok) return std::nullopt;
  return std::string(kTagPrefix) + key;
}

std::string actor(const RemoteViewer::Peer& peer, const Grant& grant) {
  if (grant.isAgent()) {
    return "agent:" + grant.login.substr(kTagPrefix.size()) + "@" + peer.node;
  }
  std::string neutral = peer.actor();
  constexpr std::string_view kViewer = "viewer:";
  // The role is put in front afterwards, so "viewer:ana@mac" becomes "driver:ana@mac" for a
  // driver. Every match the scan meets is removed, not just one at the start.
  for (std::size_t at = neutral.find(kViewer); at != std::string::npos; at = neutral.find(kViewer, at)) {
    neutral.erase(at, kViewer.size());
  }
  return std::string(name(grant.role)) + ":" + neutral;
}

std::string projectOfCwd(std::string_view cwd) {
  if (cwd.empty()) return {};
  std::string_view path = cwd;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // The root folder has no last component and stays "/" as its own project name. A path without a
  // slash is used whole.
  if (path != "/") {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  }
  std::string project = ovix::text::to_lower(path);
  // Lower-casing comes first, so ".QIV-" is cut too: "/work/Shop.qiv-fix/" gives "shop". A folder
  // whose name starts with ".qiv-" gives an empty project.
  if (const std::size_t cut = project.find(".qiv-"); cut != std::string::npos) project.resize(cut);
  return project;
}

bool inScope(std::string_view cwd, const Grant& grant) { return covers(grant, projectOfCwd(cwd)); }

bool mayOpen(const nlohmann::json& record, const Grant& grant) {
  if (!inScope(ovix::json::text_or_empty(record, ovix::record_keys::kCwd), grant)) return false;
  // Covering the project is not enough here: even an answerer with "*" is turned away from an
  // owner-only session.
  if (ovix::json::is_true(record, ovix::record_keys::kOwnerOnly)) {
    return grant.role == LobbyRole::owner;
  }
  return true;
}

nlohmann::json summary(const nlohmann::json& record, const Grant& grant) {
  nlohmann::json row = RemoteViewer::summary(record);
  if (grant.role == LobbyRole::owner) return row;
  // The project is worked out from the record, not the row, so it does not depend on what the row
  // holds. The path is then removed, leaving a non-owner the folder's short name and not where it
  // lies.
  row["project"] = projectOfCwd(ovix::json::text_or_empty(record, ovix::record_keys::kCwd));
  row.erase(std::string(ovix::record_keys::kCwd));
  return row;
}

}  // namespace mox::Access
