/*
 * Converts roles to and from their texts and raw values, grants owner by exact login match and
 * builds the hello, whose mode and role both come from the one role passed in.
 */
#include "core/access/lobby_role.h"

#include <string>

namespace mox {

namespace {
// Indexed by raw value, so the order must match the enum; reordering it would rename the roles in
// the hello.
constexpr std::array<std::string_view, 4> kNames = {"viewer", "driver", "answerer", "owner"};
}

std::string_view name(LobbyRole role) { return kNames[static_cast<std::size_t>(rawValue(role))]; }

std::optional<LobbyRole> lobbyRoleNamed(std::string_view name) {
  for (const LobbyRole role : kLobbyRoles) {
    if (kNames[static_cast<std::size_t>(rawValue(role))] == name) return role;
  }
  return std::nullopt;
}

std::optional<LobbyRole> lobbyRoleOfRaw(std::int64_t raw) {
  if (raw < 0 || raw > rawValue(LobbyRole::owner)) return std::nullopt;
  return static_cast<LobbyRole>(raw);
}

std::optional<LobbyRole> resolveLobbyRole(std::string_view login, std::string_view owner) {
  // Without the empty check, an empty login would match an unset owner and gain the highest role.
  if (!owner.empty() && login == owner) return LobbyRole::owner;
  return std::nullopt;
}

bool canType(LobbyRole role) { return role != LobbyRole::viewer; }

std::string_view holderMode(LobbyRole role) {
  return role == LobbyRole::viewer ? "read_only" : "driver";
}

nlohmann::json holderHello(LobbyRole role, std::string_view actor) {
  return nlohmann::json{{"op", "hello"},
                        {"mode", std::string(holderMode(role))},
                        {"role", std::string(name(role))},
                        {"actor", std::string(actor)}};
}

}  // namespace mox
