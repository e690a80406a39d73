/*
 * Follows a roster from TOML text to an access decision. Text is parsed into grants and problems,
 * grants are rendered back to text, and hand-built grant lists are then given to the peer lookup,
 * the drop check and the session filters. Many tests are tables run in a loop, with a case label
 * printed on failure. The current time is an argument wherever expiry matters, so results don't
 * depend on the day the tests run. The builders fill in grants as parsing leaves them, with unset
 * days as empty text, so grants can be compared whole.
 */
#include "core/access/access.h"

#include <gtest/gtest.h>

#include "base/text/internet_time.h"

namespace mox::Access {
namespace {

using nlohmann::json;

// Seconds for an internet time. The parsed result is dereferenced unchecked, so the text must be a
// complete, valid time with its zone.
double at(const char* iso) { return *ovix::text::parse_internet_time(iso, ovix::text::Fraction::none); }

// Expiry goes by whole days, so at this noon an agent whose last day is 2025-03-05 still holds and
// one that ended the day before doesn't.
const double kNow = at("2025-03-05T12:00:00Z");

// A person's grant as parse gives it. The last field, the until day, stays empty because parse
// ignores `until` for people, so there is no parameter for it.
Grant person(std::string login, LobbyRole role, std::vector<std::string> projects,
             std::string since = "") {
  return Grant{std::move(login), role, std::move(projects), std::move(since), ""};
}

// An agent's grant. The role is fixed to viewer, the role parse gives agents whatever their entry
// says. The key must already be in its final form, lower-case with the `tag:` prefix, since
// nothing here normalizes it.
Grant agent(std::string key, std::vector<std::string> projects, std::string since,
            std::string until = "") {
  return Grant{std::move(key), LobbyRole::viewer, std::move(projects), std::move(since),
               std::move(until)};
}

// One roster text with what parse must make of it. Both lists are compared in order, so a problem
// reported in another place fails the case too.
struct ParseCase {
  const char* name;
  std::string text;
  std::vector<Grant> grants;
  std::vector<std::string> problems;
};

// An entry can be kept silently, kept with a problem, or dropped with one. An unknown role drops
// it, while an agent that has expired or a grant without projects stays in the list and is refused
// later by resolve. Problems name the login or tag key; without a usable one they give the entry's
// zero-based index in its table.
TEST(AccessParse, GrantsAndProblems) {
  // Duplicates are found on the normalized key, so " BOB " meets bob, and its owner problem is
  // reported before the duplicate one. A number among the projects empties the whole list, while a
  // blank text loses only itself. For expiry, since 2025-02-01 without until ends on 2025-02-08
  // and is reported; until 2025-03-05 is the day of kNow and still holds.
  const ParseCase cases[] = {
      {"empty", "", {}, {}},
      {"toml error", "[[people]]\nlogin = \"ana\"\nrole = \"viewer\"\nprojects = [\n",
       {},
       {"people.toml: unterminated array (line 4)"}},
      {"person kept trimmed and lower-cased",
       "[[people]]\nlogin = \" Alice \"\nrole = \"driver\"\nprojects = [\" Shop \", \"\", \"*\"]\n"
       "since = \"2025-01-01\"\nuntil = \"2025-01-02\"\nother = 1",
       {person("alice", LobbyRole::driver, {"shop", "*"}, "2025-01-01")},
       {}},
      {"role in capitals", "[[people]]\nlogin = \"a\"\nrole = \"Driver\"\nprojects = [\"x\"]", {},
       {"a: unknown role"}},
      {"no role", "[[people]]\nlogin = \"a\"\nprojects = [\"x\"]", {}, {"a: unknown role"}},
      {"role not a text", "[[people]]\nlogin = \"a\"\nrole = 2\nprojects = [\"x\"]", {},
       {"a: unknown role"}},
      {"owner read as answerer", "[[people]]\nlogin = \"a\"\nrole = \"owner\"\nprojects = [\"x\"]",
       {person("a", LobbyRole::answerer, {"x"})},
       {"a: owner cannot be granted \u2014 read as answerer"}},
      {"projects as one text",
       "[[people]]\nlogin = \"a\"\nrole = \"viewer\"\nprojects = \"shop\"",
       {person("a", LobbyRole::viewer, {})},
       {"a: no projects \u2014 grants nothing"}},
      {"projects with a number",
       "[[people]]\nlogin = \"a\"\nrole = \"viewer\"\nprojects = [\"shop\", 1]",
       {person("a", LobbyRole::viewer, {})},
       {"a: no projects \u2014 grants nothing"}},
      {"listed twice",
       "[[people]]\nlogin = \"bob\"\nrole = \"viewer\"\nprojects = [\"x\"]\n"
       "[[people]]\nlogin = \" BOB \"\nrole = \"owner\"\nprojects = [\"y\"]",
       {person("bob", LobbyRole::viewer, {"x"})},
       {"bob: owner cannot be granted \u2014 read as answerer",
        "bob: listed twice \u2014 the first line wins"}},
      {"tag among people",
       "[[people]]\nlogin = \"tag:ci\"\nrole = \"viewer\"\nprojects = [\"x\"]",
       {},
       {"tag:ci: a tag goes in [[agents]], not [[people]] \u2014 skipped"}},
      {"no login",
       "[[people]]\nrole = \"viewer\"\n[[people]]\nlogin = \"  \"\n[[people]]\nlogin = 5",
       {},
       {"people[0]: no login", "people[1]: no login", "people[2]: no login"}},
      {"agent",
       "[[agents]]\ntag = \"tag:CI\"\nprojects = [\"*\", \"shop\"]\nsince = \"2025-03-01\"",
       {agent("tag:ci", {"shop"}, "2025-03-01")},
       {"tag:ci: \"*\" is never granted to an agent \u2014 dropped"}},
      {"agent with a role and only *",
       "[[agents]]\ntag = \"build\"\nrole = \"driver\"\nprojects = [\"*\"]\nuntil = \"2025-03-31\"",
       {agent("tag:build", {}, "", "2025-03-31")},
       {"tag:build: agents are always viewer \u2014 role ignored",
        "tag:build: \"*\" is never granted to an agent \u2014 dropped",
        "tag:build: no projects \u2014 grants nothing"}},
      {"agent with unusable days",
       "[[agents]]\ntag = \"a\"\nprojects = [\"x\"]\nuntil = \"soon\"\n"
       "[[agents]]\ntag = \"b\"\nprojects = [\"x\"]",
       {agent("tag:a", {"x"}, "", "soon"), agent("tag:b", {"x"}, "")},
       {"tag:a: no usable since or until \u2014 expired",
        "tag:b: no usable since or until \u2014 expired"}},
      {"agent expired",
       "[[agents]]\ntag = \"old\"\nprojects = [\"x\"]\nsince = \"2025-02-01\"\n"
       "[[agents]]\ntag = \"last\"\nprojects = [\"x\"]\nuntil = \"2025-03-05\"",
       {agent("tag:old", {"x"}, "2025-02-01"), agent("tag:last", {"x"}, "", "2025-03-05")},
       {"tag:old: expired after 2025-02-08"}},
      {"agent with a bad tag",
       "[[agents]]\ntag = \"build box\"\n[[agents]]\ntag = \"tag:\"\n[[agents]]\nprojects = []\n"
       "[[agents]]\ntag = \"tag:a_b\"",
       {},
       {"agents[0]: no usable tag", "agents[1]: no usable tag", "agents[2]: no usable tag",
        "agents[3]: no usable tag"}},
      {"agent key already a person's",
       "[[agents]]\ntag = \"x\"\nprojects = [\"p\"]\nuntil = \"2099-01-01\"\n"
       "[[agents]]\ntag = \"TAG:X\"\nprojects = [\"q\"]",
       {agent("tag:x", {"p"}, "", "2099-01-01")},
       {"tag:x: listed twice \u2014 the first line wins"}},
      {"people first, then agents, whatever the file order",
       "[[agents]]\ntag = \"x\"\nprojects = [\"p\"]\nuntil = \"2099-01-01\"\n"
       "[[people]]\nlogin = \"ana\"\nrole = \"answerer\"\nprojects = [\"p\"]",
       {person("ana", LobbyRole::answerer, {"p"}), agent("tag:x", {"p"}, "", "2099-01-01")},
       {}},
      {"people not an array, other tables ignored",
       "owner = \"me\"\npeople = 3\n[agents]\ntag = \"x\"\n[misc]\nk = 1", {}, {}},
      {"duplicate keys: the last line wins inside one entry",
       "[[people]]\nlogin = \"a\"\nlogin = \"b\"\nrole = \"viewer\"\nprojects = [\"x\"]",
       {person("b", LobbyRole::viewer, {"x"})},
       {}},
      {"not UTF-8", "[[people]]\nlogin = \"\xC3\x28\"", {}, {"people.toml: not UTF-8 text (line 2)"}},
  };
  for (const auto& c : cases) {
    const Roster roster = parse(c.text, kNow);
    EXPECT_EQ(roster.grants, c.grants) << c.name;
    EXPECT_EQ(roster.problems, c.problems) << c.name;
  }
}

// Agents are written before people and each group keeps its given order, which the interleaved
// input shows. Agents get no role line, unset days are left out, and an empty project list is
// still written as [].
TEST(AccessRender, ExactText) {
  const std::vector<Grant> grants = {
      person("ana", LobbyRole::driver, {"shop", "*"}, "2025-01-01"),
      agent("tag:ci", {"shop"}, "2025-03-01", "2025-03-31"),
      person("bob", LobbyRole::viewer, {}),
      agent("tag:b", {"x", "y"}, ""),
  };
  EXPECT_EQ(render(grants),
            "# Mox ACCESS roster \u2014 written by `mox roster` and the ACCESS tile. Roles: viewer "
            "| driver | answerer.\n"
            "# projects: folder names (an qiv worktree counts as its project); \"*\" = all. Owner "
            "is never granted here.\n"
            "\n[[agents]]\ntag = \"tag:ci\"\nprojects = [\"shop\"]\nsince = \"2025-03-01\"\n"
            "until = \"2025-03-31\"\n"
            "\n[[agents]]\ntag = \"tag:b\"\nprojects = [\"x\", \"y\"]\n"
            "\n[[people]]\nlogin = \"ana\"\nrole = \"driver\"\nprojects = [\"shop\", \"*\"]\n"
            "since = \"2025-01-01\"\n"
            "\n[[people]]\nlogin = \"bob\"\nrole = \"viewer\"\nprojects = []\n");
  // No grants must mean no tables. The header lines contain no "[[", so finding one would mean an
  // entry was written.
  EXPECT_EQ(render({}).find("[["), std::string::npos);
}

// Quotes, backslashes, line feeds, tabs and a # inside a text must survive escaping and parsing.
// The values are already trimmed and lower-case, because parse normalizes them and would otherwise
// give back different grants.
TEST(AccessRender, ParseOfRenderGivesTheGrantsBack) {
  const std::vector<Grant> grants = {
      person("ana", LobbyRole::answerer, {"shop", "*"}, "2025-01-01"),
      person("quote\"and\\back\\\"slash # not a comment", LobbyRole::driver,
             {"p\"q", "\\", "line\nfeed", "tab\there"}),
      person("caf\u00e9", LobbyRole::viewer, {"\u00e9t\u00e9"}),
  };
  // Both agents must still hold at kNow, or parse would add an expired problem and the check for
  // no problems would fail. The second has no until, so its last day is 2099-01-08.
  const std::vector<Grant> agents = {agent("tag:ci", {"shop"}, "2025-03-01", "2099-12-31"),
                                     agent("tag:x9", {"a", "b"}, "2099-01-01")};
  std::vector<Grant> all = agents;  // agents first: they come back after the people
  all.insert(all.end(), grants.begin(), grants.end());
  std::vector<Grant> expected = grants;
  expected.insert(expected.end(), agents.begin(), agents.end());

  const Roster back = parse(render(all), kNow);
  EXPECT_EQ(back.grants, expected);
  // The message is evaluated only when the check fails, so front() isn't called on an empty list.
  EXPECT_TRUE(back.problems.empty()) << back.problems.front();
  // The grants came back with people first, yet the texts match, because render groups agents
  // ahead of people whatever order it gets.
  EXPECT_EQ(render(back.grants), render(all));
}

// Without until, the last day is since plus 7 days, counted on the calendar: 2025-02-25 gives
// 2025-03-04, but in the leap year 2024 the same day gives 03-03.
TEST(AccessDays, LastDayAndExpiry) {
  EXPECT_EQ(lastDay(agent("tag:a", {"x"}, "2025-03-01")), "2025-03-08");
  EXPECT_EQ(lastDay(agent("tag:a", {"x"}, "2025-02-25")), "2025-03-04");
  EXPECT_EQ(lastDay(agent("tag:a", {"x"}, "2024-02-25")), "2024-03-03");
  // A given until replaces the seven-day rule. If it can't be read there is no last day at all;
  // the since beside it isn't used as a fallback.
  EXPECT_EQ(lastDay(agent("tag:a", {"x"}, "2025-03-01", "2025-03-31")), "2025-03-31");
  EXPECT_EQ(lastDay(agent("tag:a", {"x"}, "2025-03-01", "soon")), std::nullopt);
  EXPECT_EQ(lastDay(agent("tag:a", {"x"}, "")), std::nullopt);

  const Grant march = agent("tag:a", {"x"}, "", "2025-03-31");
  // The last day counts in full, in UTC: the grant holds through 23:59:59Z and ends at the next
  // midnight.
  EXPECT_FALSE(expired(march, at("2025-03-31T23:59:59Z")));
  EXPECT_TRUE(expired(march, at("2025-04-01T00:00:00Z")));
  const Grant week = agent("tag:a", {"x"}, "2025-03-01");
  EXPECT_FALSE(expired(week, at("2025-03-08T12:00:00Z")));
  EXPECT_TRUE(expired(week, at("2025-03-09T00:00:00Z")));
  // A first day in the future already holds.
  EXPECT_FALSE(expired(agent("tag:a", {"x"}, "2025-04-01"), kNow));
  // An agent with no last day counts as expired, so a mistyped day refuses access instead of
  // granting it without end.
  EXPECT_TRUE(expired(agent("tag:a", {"x"}, "", "soon"), kNow));
  // People don't expire, however old their since is.
  EXPECT_FALSE(expired(person("ana", LobbyRole::viewer, {"x"}, "1999-01-01"), kNow));

  // day drops the time within the UTC day, and parseDay gives that day's midnight.
  EXPECT_EQ(day(at("2025-03-05T23:59:59Z")), "2025-03-05");
  EXPECT_EQ(parseDay("2025-03-05"), at("2025-03-05T00:00:00Z"));
  // Only the four-two-two digit form with hyphens and nothing around it is read. A day that isn't
  // on the calendar is refused, not carried over: 2025-02-30 doesn't become March 2.
  for (const char* bad : {"2025-3-5", "2025-02-30", "2025-13-01", "25-03-05", " 2025-03-05",
                          "2025-03-05Z", "2025/03/05", ""}) {
    EXPECT_EQ(parseDay(bad), std::nullopt) << bad;
  }
}

TEST(AccessTagKey, Keys) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"TAG:Build-Box", "tag:build-box"}, {" build-box ", "tag:build-box"},
      {"tag:ci7", "tag:ci7"},             {"\u0663x", "tag:\u0663x"},
      {"build box", std::nullopt},        {"tag:a_b", std::nullopt},
      {"tag:", std::nullopt},             {"", std::nullopt},
      {"tag:tag:x", std::nullopt},        {"caf\u00e9", std::nullopt},
  };
  for (const auto& [tag, key] : cases) EXPECT_EQ(tagKey(tag), key) << tag;
}

// People are found by login without regard to case. The login "tagged-devices" is looked up
// through its tags instead, and a match that is expired or has no projects gives nothing.
TEST(AccessResolve, Peers) {
  // The cases refer to entries by index, so keep the order. It also decides a result: a peer with
  // tags ci and other gets tag:other, the earlier entry, though its own list names ci first.
  const std::vector<Grant> roster = {
      person("ana@example.com", LobbyRole::driver, {"shop"}),
      person("empty@example.com", LobbyRole::answerer, {}),
      person("boss@example.com", LobbyRole::owner, {"*"}),  // only a hand-made list holds this
      agent("tag:other", {"site"}, "", "2099-01-01"),
      agent("tag:ci", {"shop"}, "", "2099-01-01"),
      agent("tag:old", {"shop"}, "2025-01-01"),
      agent("tag:none", {}, "", "2099-01-01"),
  };
  const std::string owner = "Me@Example.com";
  struct Case {
    const char* name;
    std::string login;
    std::vector<std::string> tags;
    std::optional<Grant> grant;
  };
  const Case cases[] = {
      {"person", "Ana@Example.com", {}, roster[0]},
      {"person without projects", "empty@example.com", {}, std::nullopt},
      {"person capped at answerer", "boss@example.com", {},
       person("boss@example.com", LobbyRole::answerer, {"*"})},
      {"unknown person", "eve@example.com", {}, std::nullopt},
      {"owner exactly", "Me@Example.com", {},
       Grant{"me@example.com", LobbyRole::owner, {"*"}, "", ""}},
      {"owner in another case is a person", "me@example.com", {}, std::nullopt},
      {"first agent grant in roster order", "tagged-devices", {"tag:ci", "tag:other"}, roster[3]},
      {"agent by its tag", "Tagged-Devices", {" TAG:CI "}, roster[4]},
      {"expired agent", "tagged-devices", {"tag:old"}, std::nullopt},
      {"agent without projects", "tagged-devices", {"tag:none"}, std::nullopt},
      {"agent with no tags", "tagged-devices", {}, std::nullopt},
      {"a tag login is never a person", "tag:ci", {}, std::nullopt},
      {"empty login", "", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve(c.login, c.tags, owner, roster, kNow), c.grant) << c.name;
  }
  // Without a known owner nobody is the owner, an empty login included.
  EXPECT_EQ(resolve("", {}, "", roster, kNow), std::nullopt);
  // With no owner known, this login is looked up like anyone else's, and the roster doesn't list
  // it.
  EXPECT_EQ(resolve("Me@Example.com", {}, "", roster, kNow), std::nullopt);
}

// Checks a connected viewer against the roster as it is now; no reason means it may stay. An agent
// still listed but past its last day gets "grant expired", while one not listed gets "access
// revoked".
TEST(AccessDropReason, Reasons) {
  const std::vector<Grant> roster = {
      person("ana", LobbyRole::answerer, {"shop"}),
      person("bob", LobbyRole::driver, {"site"}),
      agent("tag:ci", {"shop"}, "", "2025-03-01"),
      agent("tag:live", {"shop"}, "", "2099-01-01"),
  };
  // The role here is the one the viewer connected with. Any difference from the present grant asks
  // for a reconnect, upward too: ana holds driver while the roster now says answerer.
  struct Case {
    const char* login;
    const char* project;
    LobbyRole role;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"ana", "shop", LobbyRole::answerer, std::nullopt},
      {"ana", "shop", LobbyRole::driver, "role changed to answerer \u2014 reconnect"},
      {"bob", "shop", LobbyRole::driver, "project shop no longer shared"},
      {"carol", "shop", LobbyRole::viewer, "access revoked"},
      {"tag:ci", "shop", LobbyRole::viewer, "grant expired"},
      {"tag:gone", "shop", LobbyRole::viewer, "access revoked"},
      {"tag:live", "shop", LobbyRole::viewer, std::nullopt},
      {"tag:live", "site", LobbyRole::viewer, "project site no longer shared"},
      {"anybody", "any", LobbyRole::owner, std::nullopt},
      {"me", "any", LobbyRole::driver, "role changed to owner \u2014 reconnect"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dropReason(c.login, c.project, c.role, "me", roster, kNow), c.reason) << c.login;
  }
  // An unreadable roster (no grants) drops every viewer but the owner's.
  EXPECT_EQ(dropReason("ana", "shop", LobbyRole::answerer, "me", {}, kNow), "access revoked");
}

// The text is role, login up to the @, then the machine. An agent's login is the shared
// "tagged-devices", so its name comes from the grant's key without `tag:`.
TEST(AccessActor, Texts) {
  const RemoteViewer::Peer ana{"ana@example.com", "studio", {}};
  EXPECT_EQ(actor(ana, person("ana@example.com", LobbyRole::driver, {"x"})), "driver:ana@studio");
  EXPECT_EQ(actor(ana, Grant{"ana@example.com", LobbyRole::owner, {"*"}, "", ""}),
            "owner:ana@studio");
  const RemoteViewer::Peer box{"tagged-devices", "box-1", {"tag:ci"}};
  EXPECT_EQ(actor(box, agent("tag:ci", {"x"}, "")), "agent:ci@box-1");
  // Every "viewer:" goes, also one inside the login.
  const RemoteViewer::Peer odd{"viewer:x@example.com", "viewer:n", {}};
  // Login and machine each lose their "viewer:", and the one left in front is the role's own.
  EXPECT_EQ(actor(odd, person("viewer:x@example.com", LobbyRole::viewer, {"x"})), "viewer:x@n");
}

// The project is the last path component, cut at the first ".qiv-" and lower-cased, so
// "App.qiv-a.qiv-b" gives "app". Worktrees thereby share the scope of their project.
TEST(AccessProjects, ProjectScopeAndOpening) {
  const std::pair<const char*, const char*> projects[] = {
      {"/Users/a/Code/Shop.qiv-fix-login", "shop"},
      {"/Users/a/Code/shop", "shop"},
      {"/Users/a/Code/shop/", "shop"},
      {"/x/App.qiv-a.qiv-b", "app"},
      {"relative", "relative"},
      {"", ""},
      {"/", "/"},
      {"/Users/a/\u00c9T\u00c9", "\u00e9t\u00e9"},
  };
  for (const auto& [cwd, project] : projects) EXPECT_EQ(projectOfCwd(cwd), project) << cwd;

  const Grant shop = person("ana", LobbyRole::driver, {"shop"});
  const Grant all = person("ana", LobbyRole::answerer, {"*"});
  const Grant owner{"me", LobbyRole::owner, {"*"}, "", ""};
  EXPECT_TRUE(inScope("/a/Shop.qiv-x", shop));
  EXPECT_FALSE(inScope("/a/site", shop));
  EXPECT_TRUE(inScope("/a/site", all));

  const json record = {{"cwd", "/a/shop"}, {"id", "0a1b2c3d"}};
  EXPECT_TRUE(mayOpen(record, shop));
  EXPECT_FALSE(mayOpen(json{{"cwd", "/a/site"}}, shop));
  // A folder that isn't text matches no named project, so this grant refuses it, while "*" needs
  // no name and still allows it.
  EXPECT_FALSE(mayOpen(json{{"cwd", 5}}, shop));
  EXPECT_TRUE(mayOpen(json{{"cwd", 5}}, all));
  json owner_only = record;
  owner_only["owner_only"] = true;
  // The owner_only mark outranks project scope: even "*" doesn't open such a session, only the
  // owner role does.
  EXPECT_FALSE(mayOpen(owner_only, shop));
  EXPECT_FALSE(mayOpen(owner_only, all));
  EXPECT_TRUE(mayOpen(owner_only, owner));
  owner_only["owner_only"] = 1;  // only the boolean true counts
  EXPECT_TRUE(mayOpen(owner_only, shop));
}

// The owner gets the full folder; others get only the project name derived from it. holder_pid and
// owner_only are left out for both.
TEST(AccessSummary, OnlyTheOwnerSeesFolders) {
  const json record = {{"id", "0a1b2c3d"}, {"cwd", "/Users/a/Shop.qiv-x"}, {"pid", 42},
                       {"holder_pid", 41}, {"state", "idle"}, {"owner_only", false}};
  const Grant owner{"me", LobbyRole::owner, {"*"}, "", ""};
  EXPECT_EQ(summary(record, owner),
            (json{{"id", "0a1b2c3d"}, {"cwd", "/Users/a/Shop.qiv-x"}, {"pid", 42}, {"state", "idle"}}));
  EXPECT_EQ(summary(record, person("ana", LobbyRole::driver, {"shop"})),
            (json{{"id", "0a1b2c3d"}, {"project", "shop"}, {"pid", 42}, {"state", "idle"}}));
  // Without a folder the project is still present, as empty text, while other absent fields are
  // left out and not filled with null.
  EXPECT_EQ(summary(json{{"id", "x"}}, person("ana", LobbyRole::driver, {"shop"})),
            (json{{"id", "x"}, {"project", ""}}));
}

TEST(AccessPaths, DefaultPath) {
  EXPECT_EQ(defaultPath("/home/u"), "/home/u/.config/mox/people.toml");
}

}  // namespace
}  // namespace mox::Access
