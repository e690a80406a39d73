/*
 * Checks a declaration an agent makes about its work: which arguments each state needs, how it is
 * labelled, how observed activity affects it, and its JSON form. refusal() judges the raw
 * arguments and gives the message to show, or nothing when they will do. observe() records
 * idleness in sawIdle, which encoded() and decode() carry along with the other members. The tests
 * compare messages and encoded text exactly, so a change of wording or spacing fails here.
 */
#include "core/activity/agent_declaration.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mox {
namespace {

using State = AgentDeclaration::State;
using Json = nlohmann::json;
using Text = std::optional<std::string>;

constexpr double kMay1 = 1777627800.0;  // 2026-05-01T09:30:00Z
constexpr const char* kNeedsPlaces =
    "done needs --looked as a list of places (backlog, #mox, kessit findings)";

// The value is quoted as it stands after trimming: " a@b@c " is reported as "a@b@c", but the line
// break in "quib\n" is not trimmed and appears in the message.
std::string byRefusal(const std::string& value) {
  return "--by must name a seat (mox@mbp), an actor (quib) or an authority (operator, "
         "can_deploy) \u2014 not prose: '" +
         value + "'";
}

// Missing arguments are reported before the form of by is judged, all in one message: ready with
// "plain prose here" hears only about summary and evidence. A by that the state does not require
// is still judged, so next refuses prose there, though a blank one counts as not given.
TEST(AgentDeclaration, Refusal) {
  struct Case {
    State state;
    Text summary, next, by, evidence, looked;
    Text expected;
  };
  // Stands for an argument that was not given, as distinct from one given as empty text.
  const Text no;
  const Case cases[] = {
      // Missing arguments, by state, in the table's order.
      {State::next, no, no, no, no, no, "next needs --next (ONE step you will take on go)"},
      {State::next, " ", "go", no, no, no, no},
      {State::ready, "  \t", no, no, no, no,
       "ready needs --summary, --by (the person/authority holding the step), --evidence (what "
       "verified it)"},
      {State::handoff, no, no, no, no, no,
       "handoff needs --by (the agent/machine that has it), --summary"},
      {State::blocked, "stuck", no, "", no, no, "blocked needs --by (who can unblock)"},
      {State::done, no, no, no, no, "backlog",
       "done needs --summary"},
      {State::done, "x", no, no, no, "\u3000",
       "done needs --looked (where you looked for more work)"},
      // A line break is not blank.
      {State::next, no, "\n", no, no, no, no},
      // The form of `by`, once everything required is there; a seat is trimmed first.
      {State::ready, "s", no, "  mox@mbp\t", "tests", no, no},
      {State::ready, "s", no, "can_deploy", "tests", no, no},
      {State::ready, "s", no, "the operator", "tests", no, byRefusal("the operator")},
      {State::ready, "s", no, " a@b@c ", "tests", no, byRefusal("a@b@c")},
      {State::ready, "s", no, "quib@", "tests", no, byRefusal("quib@")},
      {State::ready, "s", no, "@mbp", "tests", no, byRefusal("@mbp")},
      {State::ready, "s", no, "quib\n", "tests", no, byRefusal("quib\n")},
      {State::ready, "s", no, "caf\u00E9", "tests", no, byRefusal("caf\u00E9")},
      {State::ready, no, no, "plain prose here", no, no,
       "ready needs --summary, --evidence (what verified it)"},
      {State::next, no, "go", "some prose", no, no, byRefusal("some prose")},
      {State::next, no, "go", "   ", no, no, no},
      {State::done, "s", no, "", no, "#mox", no},
      // The places of done.
      {State::done, "s", no, no, no, " ,; ,", kNeedsPlaces},
      {State::done, "s", no, no, no, "backlog; #mox", no},
      {State::done, "s", no, no, no, ";;kessit findings", no},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AgentDeclaration::refusal(c.state, c.summary, c.next, c.by, c.evidence, c.looked),
              c.expected)
        << AgentDeclaration::rawValue(c.state) << " by=" << c.by.value_or("-");
  }
}

// observe() returns false only for "busy" once an idle has been seen. Before that, "busy" returns
// true, and "working" returns true even afterwards. The match is exact, so "Idle" does not set
// sawIdle.
TEST(AgentDeclaration, ObserveFollowsIdleThenBusy) {
  AgentDeclaration d("s", 1, State::ready, "x", {}, "quib", "y", {}, kMay1);
  EXPECT_TRUE(d.observe("busy"));
  EXPECT_TRUE(d.observe("Idle"));
  EXPECT_FALSE(d.sawIdle);
  EXPECT_TRUE(d.observe("idle"));
  EXPECT_FALSE(d.observe("busy"));
  EXPECT_TRUE(d.observe("working"));
  EXPECT_FALSE(d.observe("busy"));  // nothing clears it

  // "shell" counts as idle, so the "busy" after it returns false.
  AgentDeclaration shell("s", 1, State::done, {}, {}, {}, {}, {}, kMay1);
  EXPECT_TRUE(shell.observe("shell"));
  EXPECT_FALSE(shell.observe("busy"));
}

// Ready, handoff and blocked show by exactly as given, with its spaces; next and done leave it out
// even when it is set. A by that was not given shows as "?", an empty one as nothing after the
// arrow.
TEST(AgentDeclaration, Labels) {
  auto label = [](State state, Text by) {
    return AgentDeclaration("s", 1, state, {}, {}, std::move(by), {}, {}, kMay1).label();
  };
  EXPECT_EQ(label(State::ready, std::nullopt), "READY \u2192 ?");
  EXPECT_EQ(label(State::ready, ""), "READY \u2192 ");
  EXPECT_EQ(label(State::ready, " mox@mbp "), "READY \u2192  mox@mbp ");
  EXPECT_EQ(label(State::handoff, "quib"), "HANDED OFF \u2192 quib");
  EXPECT_EQ(label(State::blocked, "operator"), "BLOCKED \u2192 operator");
  EXPECT_EQ(label(State::next, "quib"), "NEXT");
  EXPECT_EQ(label(State::done, std::nullopt), "DONE");
}

TEST(AgentDeclaration, EncodedForm) {
  AgentDeclaration d("s/1", 4242, State::ready, "tests pass", {}, "mox@mbp", "ci/run", {},
                     kMay1 + 0.75);
  // Pins the exact text: sorted keys, a space on both sides of each colon, escaped slashes, and a
  // time in whole seconds, so the 0.75 is gone.
  EXPECT_EQ(d.encoded(),
            "{\n"
            "  \"at\" : \"2026-05-01T09:30:00Z\",\n"
            "  \"by\" : \"mox@mbp\",\n"
            "  \"evidence\" : \"ci\\/run\",\n"
            "  \"pid\" : 4242,\n"
            "  \"sawIdle\" : false,\n"
            "  \"session\" : \"s\\/1\",\n"
            "  \"state\" : \"ready\",\n"
            "  \"summary\" : \"tests pass\",\n"
            "  \"v\" : 1\n"
            "}");

  // Without the optional texts, exactly six keys.
  AgentDeclaration bare("s", -1, State::next, {}, {}, {}, {}, {}, kMay1);
  // Parsed and not compared as text, since only the set of keys matters here: a text that was not
  // given is left out, not written as null.
  const Json doc = Json::parse(bare.encoded());
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"at", "pid", "sawIdle", "session", "state", "v"}));
  EXPECT_TRUE(doc["sawIdle"].is_boolean());

  // Text that is not UTF-8 is repaired rather than losing the declaration.
  AgentDeclaration bad("s", 1, State::done, "\xFF", {}, {}, {}, "x", kMay1);
  // The lone byte FF becomes U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(Json::parse(bad.encoded())["summary"], "\xEF\xBF\xBD");
}

TEST(AgentDeclaration, DecodeGivesBackWhatWasEncoded) {
  // Every optional text is set, and sawIdle is turned on because false is what a new declaration
  // starts with; a decoder that dropped the flag would otherwise go unnoticed.
  AgentDeclaration all("s-1", 7, State::done, "sum", "nx", "quib", "ev", "backlog", kMay1);
  all.sawIdle = true;
  EXPECT_EQ(AgentDeclaration::decode(all.encoded()), all);
  // The opposite case: texts that were not given must come back as not given, not as empty.
  AgentDeclaration bare("s", 0, State::handoff, {}, {}, {}, {}, {}, kMay1);
  EXPECT_EQ(AgentDeclaration::decode(bare.encoded()), bare);
  // A fraction of a second is lost on the way.
  AgentDeclaration fine("s", 0, State::next, {}, "go", {}, {}, {}, kMay1 + 0.5);
  // Differs from the original only in its time, so the comparison shows that nothing else is lost.
  AgentDeclaration cut = fine;
  cut.at = kMay1;
  EXPECT_EQ(AgentDeclaration::decode(fine.encoded()), cut);
}

TEST(AgentDeclaration, DecodeLeniencyAndRefusals) {
  const Json base = {{"v", 1},        {"session", "s"},   {"pid", 5},
                     {"state", "ready"}, {"at", "2026-05-01T09:30:00Z"}, {"sawIdle", false}};
  // Gives the text of the base document with some members replaced. The value "<drop>" removes a
  // key, which null could not express, since null is itself a value under test.
  auto with = [&](const Json& changes) {
    Json doc = base;
    for (const auto& [key, value] : changes.items()) {
      if (value.is_string() && value == "<drop>") {
        doc.erase(key);
      } else {
        doc[key] = value;
      }
    }
    return doc.dump();
  };
  const AgentDeclaration plain("s", 5, State::ready, {}, {}, {}, {}, {}, kMay1);
  // The unchanged base has to decode first; otherwise the refusals below could come from the base
  // and not from the change.
  ASSERT_EQ(AgentDeclaration::decode(with({})), plain);

  // Read: null texts, unknown keys, an offset, a whole float, v other than 1.
  EXPECT_EQ(AgentDeclaration::decode(with({{"summary", nullptr}, {"extra", {1, 2}}})), plain);
  // 11:30 at +02:00 is 09:30 UTC, the same instant as in the base.
  EXPECT_EQ(AgentDeclaration::decode(with({{"at", "2026-05-01T11:30:00+02:00"}})), plain);
  EXPECT_EQ(AgentDeclaration::decode(with({{"pid", 5.0}})), plain);
  // The version is kept as read, neither refused nor reset to 1.
  auto v2 = AgentDeclaration::decode(with({{"v", 2}}));
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->v, 2);

  // Refused.
  const Json refused[] = {
      {{"sawIdle", "<drop>"}},
      {{"sawIdle", 0}},
      {{"state", "paused"}},
      {{"state", "Ready"}},
      {{"v", "<drop>"}},
      {{"v", true}},
      {{"pid", "5"}},
      {{"pid", 5.5}},
      {{"pid", 1e19}},  // beyond 64 bits: missing, not the largest integer
      {{"v", 18446744073709551615u}},
      {{"session", 3}},
      {{"at", "2026-05-01T09:30:00.000Z"}},
      {{"at", "2026-05-01"}},
      {{"summary", 3}},
      {{"looked", {"a"}}},
  };
  // Each entry changes a single member of a document that decodes, so the printed change names the
  // cause. Numbers must be whole and fit a signed 64-bit integer, and a time must have both date
  // and clock but no fraction.
  for (const Json& changes : refused) {
    EXPECT_FALSE(AgentDeclaration::decode(with(changes))) << changes.dump();
  }
  // Empty, cut short, not an object, lacking members or not UTF-8: decode() answers each with an
  // empty result and does not throw.
  for (const char* bytes : {"", "[]", "null", "{", "{\"v\":1}", "\xFF"}) {
    EXPECT_FALSE(AgentDeclaration::decode(bytes)) << bytes;
  }
}

}  // namespace
}  // namespace mox
