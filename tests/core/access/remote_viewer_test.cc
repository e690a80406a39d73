/*
 * Checks the functions that turn a remote viewer's request line and a whois document into typed
 * values, using literal inputs and expected results. request() parses one line of JSON into List,
 * Attach or Follow, or gives nullopt; peer() reads a whois document into a login, a node and tags,
 * and allowed() compares that peer with an owner's login. summary() cuts a session record down,
 * and the path functions build on a home folder. Everything is called directly on values, so the
 * tests share no state and may run in any order.
 */
#include "core/access/remote_viewer.h"

#include <gtest/gtest.h>

namespace mox::RemoteViewer {
namespace {

using nlohmann::json;

// The defaults are those a follow request gets when it leaves the members out: no cursor, no
// transcript, 400 lines and neither view flag. A row below names only what its input changes, so a
// new default in the parser must be made here as well.
Follow follow(std::string id, std::optional<std::uint64_t> cursor = std::nullopt,
              std::optional<std::string> transcript = std::nullopt, std::int64_t lines = 400,
              bool digest = false, bool orient = false) {
  return Follow{std::move(id), cursor, std::move(transcript), lines, digest, orient};
}

// An attach or follow id must be exactly eight lowercase hex digits. A cursor needs a usable
// transcript name beside it, so cursor 12 alone is refused, while a transcript without a cursor is
// dropped, even when it is the number 5. Too many lines are cut to 2000 but zero and negative
// counts are refused, and list ignores its other members.
TEST(RemoteViewerRequest, Validity) {
  // The padded rows add 22 bytes around the pad, so they are 4112 bytes (refused) and 4092 bytes
  // (read); the limit on a line lies between. A lines value of 18446744073709551615 still fits 64
  // unsigned bits and is cut to 2000, but 99999999999999999999 does not fit, is parsed as a float
  // and is refused like 2.0.
  const std::pair<std::string, std::optional<Request>> cases[] = {
      {R"({"op":"list"})", List{}},
      {R"({"op":"list","id":"nonsense","lines":-4})", List{}},
      {R"({"op":"attach","id":"0a1b2c3d"})", Attach{"0a1b2c3d"}},
      {R"({"op":"attach","id":"0A1B2C3D"})", std::nullopt},
      {R"({"op":"attach","id":"0a1b2c3d9"})", std::nullopt},
      {R"({"op":"attach","id":"0a1b2c3"})", std::nullopt},
      {R"({"op":"attach","id":"0a1b2c3g"})", std::nullopt},
      {R"({"op":"attach","id":12345678})", std::nullopt},
      {R"({"op":"attach"})", std::nullopt},
      {R"({"op":"follow","id":"0a1b2c3d"})", follow("0a1b2c3d")},
      {R"({"op":"follow","id":"0a1b2c3d","transcript":"abc"})", follow("0a1b2c3d")},
      {R"({"op":"follow","id":"0a1b2c3d","transcript":5})", follow("0a1b2c3d")},
      {R"({"op":"follow","id":"0a1b2c3d","cursor":0,"transcript":"abc-DEF_9"})",
       follow("0a1b2c3d", 0, "abc-DEF_9")},
      {R"({"op":"follow","id":"0a1b2c3d","cursor":18446744073709551615,"transcript":"t"})",
       follow("0a1b2c3d", 18446744073709551615ull, "t")},
      {R"({"op":"follow","id":"0a1b2c3d","cursor":12})", std::nullopt},
      {R"({"op":"follow","id":"0a1b2c3d","cursor":-1,"transcript":"t"})", std::nullopt},
      {R"({"op":"follow","id":"0a1b2c3d","cursor":1.5,"transcript":"t"})", std::nullopt},
      {R"({"op":"follow","id":"0a1b2c3d","cursor":"1","transcript":"t"})", std::nullopt},
      // A name with a dot (the event log's "<id>.events") resumes; a leading dot does not.
      {R"({"op":"follow","id":"0a1b2c3d","cursor":7,"transcript":"0a1b2c3d.events"})",
       follow("0a1b2c3d", 7, "0a1b2c3d.events")},
      {R"({"op":"follow","id":"0a1b2c3d","cursor":7,"transcript":".."})", std::nullopt},
      {R"({"op":"follow","id":"0a1b2c3d","cursor":7,"transcript":"a/b"})", std::nullopt},
      {R"({"op":"follow","id":"0a1b2c3d","cursor":7,"transcript":""})", std::nullopt},
      {R"({"op":"follow","id":"0a1b2c3d","cursor":7,"transcript":"a b"})", std::nullopt},
      {R"({"op":"follow","id":"0a1b2c3d","cursor":7,"transcript":"\u00e9t\u00e9\u0663"})",
       follow("0a1b2c3d", 7, "\u00e9t\u00e9\u0663")},
      {R"({"op":"follow","id":"0a1b2c3d","cursor":7,"transcript":")" + std::string(64, 'a') + "\"}",
       follow("0a1b2c3d", 7, std::string(64, 'a'))},
      {R"({"op":"follow","id":"0a1b2c3d","cursor":7,"transcript":")" + std::string(65, 'a') + "\"}",
       std::nullopt},
      {R"({"op":"follow","id":"0a1b2c3d","lines":1})", follow("0a1b2c3d", {}, {}, 1)},
      {R"({"op":"follow","id":"0a1b2c3d","lines":2000})", follow("0a1b2c3d", {}, {}, 2000)},
      {R"({"op":"follow","id":"0a1b2c3d","lines":5000})", follow("0a1b2c3d", {}, {}, 2000)},
      {R"({"op":"follow","id":"0a1b2c3d","lines":99999999999999999999})", std::nullopt},
      {R"({"op":"follow","id":"0a1b2c3d","lines":18446744073709551615})",
       follow("0a1b2c3d", {}, {}, 2000)},
      {R"({"op":"follow","id":"0a1b2c3d","lines":0})", std::nullopt},
      {R"({"op":"follow","id":"0a1b2c3d","lines":-3})", std::nullopt},
      {R"({"op":"follow","id":"0a1b2c3d","cursor":-0,"transcript":"t"})",
       follow("0a1b2c3d", 0, "t")},
      {R"({"op":"follow","id":"0a1b2c3d","lines":2.0})", std::nullopt},
      {R"({"op":"follow","id":"0a1b2c3d","view":"raw"})", follow("0a1b2c3d")},
      {R"({"op":"follow","id":"0a1b2c3d","view":"digest"})",
       follow("0a1b2c3d", {}, {}, 400, true)},
      {R"({"op":"follow","id":"0a1b2c3d","view":"orient"})",
       follow("0a1b2c3d", {}, {}, 400, true, true)},
      {R"({"op":"follow","id":"0a1b2c3d","view":"Digest"})", std::nullopt},
      {R"({"op":"follow","id":"0a1b2c3d","view":null})", std::nullopt},
      {R"({"op":"frobnicate"})", std::nullopt},
      {R"({"op":5})", std::nullopt},
      {R"({"id":"0a1b2c3d"})", std::nullopt},
      {R"(["op","list"])", std::nullopt},
      {R"("list")", std::nullopt},
      {R"({"op":"list"} {"op":"list"})", std::nullopt},
      {R"({"op":"list")", std::nullopt},
      {"", std::nullopt},
      {"{\"op\":\"list\"}\r", List{}},  // a CR before the line feed is JSON white space
      {"{\"op\":\"list\",\"pad\":\"" + std::string(4090, 'x') + "\"}", std::nullopt},
      {"{\"op\":\"list\",\"pad\":\"" + std::string(4070, 'x') + "\"}", List{}},
      {"\xEF\xBB\xBF{\"op\":\"list\"}", std::nullopt},
  };
  for (const auto& [line, expected] : cases) {
    // The failure message is cut to 120 bytes because the padded rows run to about 4 KB.
    EXPECT_EQ(request(line), expected) << line.substr(0, 120);
  }
}

// Only a login that is a non-empty string and a Node that is an object are required. Bad names or
// tags leave a peer with less in it, not none. Tags are lowercased, while the login keeps its
// case, which allowed() depends on.
TEST(RemoteViewerPeer, FromWhois) {
  const auto whois = [](const json& j) { return j.dump(); };
  // The complete document; each variant below copies it and changes one part, so a failure points
  // at that part.
  const json full = {{"UserProfile", {{"LoginName", "Ana@Example.com"}}},
                     {"Node", {{"ComputedName", "studio"}, {"Name", "studio.tail.ts.net."},
                               {"Tags", {"tag:CI", "Tag:Box"}}}}};
  EXPECT_EQ(peer(whois(full)), (Peer{"Ana@Example.com", "studio", {"tag:ci", "tag:box"}}));

  // ComputedName comes first, and Name is the fallback, kept as written with its trailing dot.
  json name_only = full;
  name_only["Node"].erase("ComputedName");
  EXPECT_EQ(peer(whois(name_only))->node, "studio.tail.ts.net.");
  json no_names = full;
  // With neither name the node becomes "?", and the peer is still given.
  no_names["Node"] = {{"Tags", json::array()}};
  EXPECT_EQ(peer(whois(no_names)), (Peer{"Ana@Example.com", "?", {}}));
  // One tag that is not a string empties the whole list; "tag:a" is not kept by itself.
  json mixed_tags = full;
  mixed_tags["Node"]["Tags"] = {"tag:a", 1};
  EXPECT_EQ(peer(whois(mixed_tags))->tags, std::vector<std::string>{});
  json null_tags = full;
  null_tags["Node"]["Tags"] = nullptr;
  EXPECT_EQ(peer(whois(null_tags))->tags, std::vector<std::string>{});

  // From here on the whole peer is refused: without a Node object or a usable login there is
  // nobody to name.
  json no_node = full;
  no_node.erase("Node");
  EXPECT_EQ(peer(whois(no_node)), std::nullopt);
  json node_text = full;
  node_text["Node"] = "studio";
  EXPECT_EQ(peer(whois(node_text)), std::nullopt);
  json empty_login = full;
  empty_login["UserProfile"]["LoginName"] = "";
  EXPECT_EQ(peer(whois(empty_login)), std::nullopt);
  json number_login = full;
  number_login["UserProfile"]["LoginName"] = 7;
  EXPECT_EQ(peer(whois(number_login)), std::nullopt);
  EXPECT_EQ(peer("[]"), std::nullopt);
  EXPECT_EQ(peer("not json"), std::nullopt);
  EXPECT_EQ(peer(""), std::nullopt);
}

TEST(RemoteViewerPeer, ActorAndTagging) {
  const std::pair<Peer, std::string> actors[] = {
      {{"ana@example.com", "studio", {}}, "viewer:ana@studio"},
      {{"ana", "studio", {}}, "viewer:ana@studio"},
      {{"@ana@example.com", "studio", {}}, "viewer:ana@studio"},
      {{"@@", "studio", {}}, "viewer:@studio"},
      {{"", "?", {}}, "viewer:@?"},
  };
  for (const auto& [p, actor] : actors) EXPECT_EQ(p.actor(), actor) << p.login;

  // A peer counts as tagged only with both the exact login "tagged-devices" and at least one tag;
  // either alone is not enough.
  EXPECT_TRUE((Peer{"tagged-devices", "box", {"tag:ci"}}).isTagged());
  EXPECT_FALSE((Peer{"tagged-devices", "box", {}}).isTagged());
  EXPECT_FALSE((Peer{"Tagged-Devices", "box", {"tag:ci"}}).isTagged());
  EXPECT_FALSE((Peer{"ana", "box", {"tag:ci"}}).isTagged());
}

// The logins are compared byte for byte, so a difference in case refuses. An empty owner admits
// nobody, not even a peer whose login is empty too.
TEST(RemoteViewerAllowed, OnlyTheKnownOwner) {
  EXPECT_TRUE(allowed(Peer{"Ana@x", "n", {}}, "Ana@x"));
  EXPECT_FALSE(allowed(Peer{"ana@x", "n", {}}, "Ana@x"));
  EXPECT_FALSE(allowed(Peer{"", "n", {}}, ""));
}

TEST(RemoteViewerSummary, KeepsTheTenKeys) {
  const json record = {{"id", "0a1b2c3d"}, {"crew", "c"},     {"cwd", "/w"},
                       {"pid", 9},         {"lane", "agent"}, {"holder", "ovix-hold 1"},
                       {"state", "idle"},  {"agent_state", nullptr},
                       {"viewers", 2},     {"created_at", 1.5},
                       {"holder_pid", 8},  {"boot_id", "b"},  {"owner_only", true}};
  // The expected value is the record less three keys, so the other ten must come through with
  // their values unchanged, including the null agent_state.
  json expected = record;
  for (const char* gone : {"holder_pid", "boot_id", "owner_only"}) expected.erase(gone);
  EXPECT_EQ(summary(record), expected);
  // Keys the record lacks are left out, not filled with null, and a record that is not an object
  // gives an empty object.
  EXPECT_EQ(summary(json{{"other", 1}}), json::object());
  EXPECT_EQ(summary(json::array()), json::object());
}

// The literals are spelled out in full, so a renamed folder or a changed port fails here.
TEST(RemoteViewerPaths, FixedPaths) {
  EXPECT_EQ(sessionsDir("/home/u"), "/home/u/Library/Application Support/Mox/sessions");
  EXPECT_EQ(controlSocket("/home/u"), "/home/u/Library/Application Support/Mox/listener.sock");
  EXPECT_EQ(port, 7475);
}

}  // namespace
}  // namespace mox::RemoteViewer
