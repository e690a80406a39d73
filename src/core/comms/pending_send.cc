#include "core/comms/pending_send.h"

#include "core/comms/message_thread_display.h"

namespace mox::PendingSend {

std::optional<double> nextPoll(double waited) {
  if (waited < 60) return 2;
  if (waited < 300) return 10;
  if (waited < giveUp) return 30;
  return std::nullopt;  // from giveUp on, and for NaN
}

bool echoes(double rowTS, double queued, std::optional<double> settled) {
  const double end = settled.value_or(queued);
  return rowTS > queued - slack && rowTS < end + slack;
}

bool retires(const std::optional<std::string>& status, std::optional<double> settled, bool echoed,
             double now, double queued) {
  if (status == "pending") return false;
  // The same reading of the word the conversation shows as failed.
  if (status && MessagesProvider::delivery(status) == MessagesProvider::Delivery::failed) {
    return false;
  }
  // No reply yet: the send is still on its way. Dropping it now would lose the user's text.
  if (!status && !echoed && !(now - queued >= giveUp)) return false;
  if (echoed) return true;
  if (!settled) return true;
  return now - *settled > keepSent;
}

}  // namespace mox::PendingSend
