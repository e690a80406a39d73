/*
 * Checks that each role's name, number and rank agree, that ownership needs an exact login match,
 * and that the role decides typing and the mode announced in the hello.
 */
#include "core/access/lobby_role.h"

#include <gtest/gtest.h>

#include "core/access/term_rude.h"

namespace mox {
namespace {

TEST(LobbyRole, NamesRawValuesAndOrder) {
  const std::string_view names[] = {"viewer", "driver", "answerer", "owner"};
  // Raw values are positions, viewer 0 to owner 3, so a role inserted in between would shift those
  // after it and fail here.
  for (std::size_t i = 0; i < kLobbyRoles.size(); ++i) {
    const LobbyRole role = kLobbyRoles[i];
    EXPECT_EQ(name(role), names[i]);
    EXPECT_EQ(rawValue(role), static_cast<std::int64_t>(i));
    EXPECT_EQ(lobbyRoleNamed(names[i]), role);
    EXPECT_EQ(lobbyRoleOfRaw(static_cast<std::int64_t>(i)), role);
    if (i > 0) {
      EXPECT_LT(kLobbyRoles[i - 1], role);
    }
  }
  for (const char* other : {"Viewer", " viewer", "owner ", "", "admin"}) {
    EXPECT_EQ(lobbyRoleNamed(other), std::nullopt) << other;
  }
  EXPECT_EQ(lobbyRoleOfRaw(4), std::nullopt);
  EXPECT_EQ(lobbyRoleOfRaw(-1), std::nullopt);
}

TEST(LobbyRole, ResolveNeedsAKnownOwner) {
  EXPECT_EQ(resolveLobbyRole("Ana@x", "Ana@x"), LobbyRole::owner);
  EXPECT_EQ(resolveLobbyRole("ana@x", "Ana@x"), std::nullopt);
  // Two empty logins are equal, yet an empty owner means none is known, so nobody becomes owner.
  EXPECT_EQ(resolveLobbyRole("", ""), std::nullopt);
}

TEST(LobbyRole, TypingModeAndHello) {
  EXPECT_FALSE(canType(LobbyRole::viewer));
  EXPECT_TRUE(canType(LobbyRole::driver));
  EXPECT_TRUE(canType(LobbyRole::answerer));
  EXPECT_TRUE(canType(LobbyRole::owner));
  EXPECT_EQ(holderMode(LobbyRole::viewer), "read_only");
  EXPECT_EQ(holderMode(LobbyRole::owner), "driver");

  // On the holder's socket the hello is one 'j' frame with its keys sorted.
  const std::string frame = TermRude::json(holderHello(LobbyRole::answerer, "driver:ana/x@studio"));
  // The frame is compared byte for byte, so the slash must be escaped as well.
  const std::string payload =
      R"({"actor":"driver:ana\/x@studio","mode":"driver","op":"hello","role":"answerer"})";
  EXPECT_EQ(frame, TermRude::frame('j', payload));
  EXPECT_EQ(holderHello(LobbyRole::viewer, "a")["mode"], "read_only");
  // The count ensures nothing beyond actor, mode, op and role is sent.
  EXPECT_EQ(holderHello(LobbyRole::viewer, "a").size(), 4u);
}

}  // namespace
}  // namespace mox
