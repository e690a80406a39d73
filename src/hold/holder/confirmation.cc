/*
 * Decides whether a request is still carried out once its asker may have left: the viewer's state
 * and socket tell whether it is gone, and the request's own "confirm" tells whether that matters.
 */
#include "hold/holder/confirmation.h"

#include "base/json_fields.h"
#include "base/unix_socket.h"
#include "hold/holder/viewers.h"

namespace ovix {
namespace {

using Json = nlohmann::json;

}  // namespace

bool wants_confirmation(const Json& request) {
  // Any other type, such as 1 or "true", counts as not asking; get<bool> would throw on it.
  const Json* confirm = json::field(request, "confirm");
  return confirm && confirm->is_boolean() && confirm->get<bool>();
}

bool request_stands(const Json& request, bool asker_hung_up) {
  return !asker_hung_up || !wants_confirmation(request);
}

bool drop_if_asker_gave_up(HolderState& state, std::uint32_t number, std::string_view op,
                           const Json& request) {
  if (!wants_confirmation(request)) return false;
  const Viewer* viewer = state.find_viewer(number);
  // The order matters: the null test guards both uses of viewer after it.
  const bool gone = !viewer || viewer->departing || peer_hung_up(viewer->fd);
  if (request_stands(request, gone)) return false;
  holder_log_rationed(state, label_of(state, number) + " op " + std::string(op) +
                                 " dropped: its asker hung up");
  return true;
}

}  // namespace ovix
