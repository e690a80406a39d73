// The ladder of rights a viewer of a session can hold, shared by the roster of grants, the
// listener's live sessions and the holder, which applies a viewer's input and control requests by
// the role its hello names. Roles compare by their raw values: viewer < driver < answerer < owner.
//
// The hello is the first frame the listener writes on a holder's socket for a remote attach: a
// JSON object of four texts, {"actor":..., "mode":..., "op":"hello", "role":...}.
//
// Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mox {

enum class LobbyRole : std::int64_t { viewer = 0, driver = 1, answerer = 2, owner = 3 };

// Every role, lowest first.
inline constexpr std::array<LobbyRole, 4> kLobbyRoles = {LobbyRole::viewer, LobbyRole::driver,
                                                        LobbyRole::answerer, LobbyRole::owner};

// "viewer", "driver", "answerer" or "owner".
std::string_view name(LobbyRole role);

// The role of exactly one of the four names (case-sensitive, no blanks around it).
std::optional<LobbyRole> lobbyRoleNamed(std::string_view name);

// The role of a raw value 0 to 3.
std::optional<LobbyRole> lobbyRoleOfRaw(std::int64_t rawValue);

constexpr std::int64_t rawValue(LobbyRole role) { return static_cast<std::int64_t>(role); }

// Owner when the owner's login is known (not empty) and equals `login` exactly; otherwise no
// role: what else a login may do is the roster's business.
std::optional<LobbyRole> resolveLobbyRole(std::string_view login, std::string_view owner);

// Every role but viewer may type.
bool canType(LobbyRole role);

// The holder's mode for the role: "read_only" for a viewer, "driver" for the others.
std::string_view holderMode(LobbyRole role);

// The hello for a viewer of this role whose actor text is `actor`.
nlohmann::json holderHello(LobbyRole role, std::string_view actor);

}  // namespace mox
