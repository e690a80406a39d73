/*
 * Decides whether a card's thread may be replied to, vets the reply text, and turns the provider's
 * thread reply into turns and pending sends. Decoding goes one way: the version check, then the
 * two lists, each entry handed to a converter whose empty result drops that entry without failing
 * the reply. Questions of time about a pending send take the caller's clock, so no state is held
 * here.
 */
#include "core/comms/mail_conversation.h"


#include "base/saturating.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"

namespace mox::MailCards {

using nlohmann::json;
using ProviderJSON::field;
using ProviderJSON::text;

bool Pending::stalled(double now) const {
  // The limit itself does not count: a send queued at 100 is not stalled at 110 but is at 110.5.
  return state == "queued" && queuedAt && now - *queuedAt > 10;
}

int64_t Pending::elapsed(double now) const {
  const std::optional<double> since = startedAt ? startedAt : queuedAt;
  if (!since) return 0;
  const int64_t seconds = ovix::saturating_int(now - *since);
  // A start time ahead of the caller's clock gives a negative difference, shown as 0.
  return seconds < 0 ? 0 : seconds;
}

bool canTalk(const Card& card, const std::optional<Status>& status) {
  if (!status) return false;
  if (status->capabilities.count("v3:say") == 0 || status->capabilities.count("v3:thread") == 0) {
    return false;
  }
  const std::optional<Lane> lane = card.mailLane();
  // An empty lane differs from both values, so a card without a mail lane is refused here too.
  if (lane != Lane::people && lane != Lane::statements) return false;
  return !card.delivered || *card.delivered == "slack";
}

std::optional<std::string> sayable(std::string_view text) {
  const std::string_view t = ovix::text::trim(text, ovix::text::Trim::white_space_and_line_ends);
  // Counted after trimming, so surrounding blanks do not use up the 4000.
  if (t.empty() || ovix::text::grapheme_count(t) > maxSay) return std::nullopt;
  return std::string(t);
}

namespace {

std::optional<Turn> turn_of(const json& o) {
  const std::optional<int64_t> id = integer(field(o, "id"));
  std::optional<std::string> words = text(field(o, "text"));
  if (!id || !words) return std::nullopt;
  return Turn{*id,
              num(field(o, "at")).value_or(0),
              text(field(o, "who")) == "dreb",
              std::move(*words),
              text(field(o, "source")).value_or(""),
              str(field(o, "say_id"))};
}

std::optional<Pending> pending_of(const json& o) {
  std::optional<std::string> id = str(field(o, "say_id"));
  if (!id) return std::nullopt;
  return Pending{std::move(*id), text(field(o, "state")).value_or("queued"),
                 num(field(o, "queued_at")), num(field(o, "started_at"))};
}

}  // namespace

Decoded<Conversation> conversation(std::string_view bytes) {
  Decoded<json> reply = versioned(bytes);
  if (!reply.ok()) return reply.error();
  const json& o = reply.value();
  std::optional<std::vector<Turn>> turns = ProviderJSON::entries<Turn>(field(o, "turns"), turn_of);
  if (!turns) return ParseError::missing("turns");
  return Conversation{
      cursor(field(o, "cursor")), std::move(*turns),
      ProviderJSON::entries<Pending>(field(o, "pending"), pending_of)
          .value_or(std::vector<Pending>{})};
}

}  // namespace mox::MailCards
