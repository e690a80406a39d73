/*
 * Merges two status words into one by a fixed order of checks, each returning at once, so
 * reordering them changes which word wins.
 */
#include "core/access/term_state.h"

namespace mox::TermState {

std::string shown(std::optional<std::string_view> held, std::optional<std::string_view> claude) {
  const std::string_view h = held.value_or("idle");
  if (h == "exited" || !claude || claude->empty()) return std::string(h);
  if (*claude == "waiting") return "waiting";
  if (*claude == "busy") return "working";
  if (*claude == "idle") return h == "waiting" ? "waiting" : "idle";
  return std::string(*claude);
}

}  // namespace mox::TermState
