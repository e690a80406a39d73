/*
 * Decodes the provider's JSON about messages into typed values. page and searchHits hand entries a
 * decoder for one object. message_of builds a message from smaller decoders: a missing id,
 * direction or time costs the whole message, while an unusable attachment, reaction, button or
 * sender costs just that part. sendID and sendStatus check the envelope through object and name
 * the key they lack. Event lines go through event_object instead, which answers with nothing
 * rather than an error. No state is kept between calls.
 */
#include "core/comms/message_replies.h"

#include <algorithm>
#include <array>

#include "base/json_strict.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "core/comms/absolute_uri.h"

namespace mox::MessagesProvider {

using nlohmann::json;

namespace {

// Snippets are shown on one line.
std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::optional<Reaction> reaction_of(const json& o) {
  auto emoji = text(field(o, "emoji"));
  if (!emoji || emoji->empty() || !isEmoji(*emoji)) return std::nullopt;
  // isEmoji is content with one emoji scalar anywhere, so a word followed by an emoji passes it;
  // this bound on the length keeps such text out.
  if (ovix::text::grapheme_cut(*emoji, 0).count > 2) return std::nullopt;
  Reaction r;
  r.emoji = std::move(*emoji);
  // An absent count reads as 1, and a count of 0 or -3 is raised to 1.
  r.count = std::max<int64_t>(truncated(field(o, "count")).value_or(1), 1);
  r.mine = boolean(field(o, "mine")).value_or(false);
  r.from = textList(field(o, "from")).value_or(std::vector<std::string>{});
  return r;
}

std::optional<ReplyRef> reply_ref_of(const json* value) {
  const json* o = objectValue(value);
  if (o == nullptr) return std::nullopt;
  auto id = text(field(*o, "id"));
  if (!id) return std::nullopt;
  ReplyRef ref;
  ref.id = std::move(*id);
  if (auto snippet = text(field(*o, "snippet"))) ref.snippet = one_line(std::move(*snippet));
  ref.fromMe = boolean(field(*o, "from_me")).value_or(false);
  return ref;
}

std::optional<Replies> replies_of(const json* value) {
  const json* o = objectValue(value);
  if (o == nullptr) return std::nullopt;
  const auto count = num(field(*o, "count"));
  if (!count || !(*count > 0)) return std::nullopt;
  return Replies{*truncated(field(*o, "count")), num(field(*o, "last_ts"))};
}

std::optional<Sender> sender_of(const json* value) {
  const json* o = objectValue(value);
  if (o == nullptr) return std::nullopt;
  auto name = text(field(*o, "name"));
  if (!name || name->empty()) return std::nullopt;
  return Sender{std::move(*name), hexColour(field(*o, "avatar_color")),
                avatarPath(field(*o, "avatar")), bytesID(field(*o, "avatar_id"))};
}

std::optional<Message> message_of(const json& o) {
  auto id = text(field(o, "id"));
  if (!id) return std::nullopt;
  const auto dir = text(field(o, "dir"));
  // dir is an optional, and an empty one equals neither word, so an absent direction is refused
  // here as well.
  if (dir != "in" && dir != "out") return std::nullopt;
  const auto ts = num(field(o, "ts"));
  if (!ts) return std::nullopt;

  Message m;
  m.id = std::move(*id);
  m.dir = dir == "in" ? Message::Direction::inbound : Message::Direction::outbound;
  m.ts = *ts;
  if (const json::array_t* list = objectList(field(o, "media"))) {
    for (const json& item : *list) {
      if (auto one = media(item)) m.media.push_back(std::move(*one));
    }
  }
  m.text = text(field(o, "text")).value_or("");
  // Has to follow the loop above, which may have dropped attachments. The larger number wins:
  // media_count 5 with two decoded gives 5, media_count 1 with three decoded gives 3.
  m.mediaCount = std::max<int64_t>(truncated(field(o, "media_count")).value_or(0),
                                   static_cast<int64_t>(m.media.size()));
  m.status = text(field(o, "status"));
  if (const json::array_t* list = objectList(field(o, "buttons"))) {
    // Only the first five are looked at; an invalid one among them is not replaced.
    for (std::size_t i = 0; i < list->size() && i < 5; ++i) {
      if (auto b = button((*list)[i])) m.buttons.push_back(std::move(*b));
    }
  }
  if (const json::array_t* list = objectList(field(o, "reactions"))) {
    for (const json& item : *list) {
      if (auto r = reaction_of(item)) m.reactions.push_back(std::move(*r));
    }
  }
  m.replyTo = reply_ref_of(field(o, "reply_to"));
  m.replies = replies_of(field(o, "replies"));
  // A sender given on an outbound message is ignored; an inbound message whose sender has no
  // usable name is kept without one.
  if (m.dir == Message::Direction::inbound) m.sender = sender_of(field(o, "sender"));
  return m;
}

}  // namespace

bool isEmoji(std::string_view t) {
  bool found = false;
  ovix::text::for_each_scalar(t, [&](char32_t c, std::size_t, std::size_t) {
    // The second test admits characters that are drawn as text by default, such as U+2764; its
    // bound keeps out U+00A9, which has the Emoji property too.
    if (ovix::text::is_emoji_presentation(c) || (c > 0xFF && ovix::text::is_emoji(c))) {
      found = true;
    }
  });
  return found;
}

std::optional<Media> media(const json& o) {
  Media m;
  const auto kind = text(field(o, "kind"));
  if (kind == "image") {
    m.kind = Media::Kind::image;
  } else if (kind == "video") {
    m.kind = Media::Kind::video;
  } else if (kind == "audio") {
    m.kind = Media::Kind::audio;
  } else {
    m.kind = Media::Kind::file;
  }

  // The order decides when several keys are present: expired beats error, and error beats pending.
  // With none of them the state stays at its default, ready, which the path check below depends
  // on.
  if (boolean(field(o, "expired")) == true) {
    m.state = Media::State::expired();
  } else if (auto error = text(field(o, "error"))) {
    m.state = Media::State::failed(std::move(*error));
  } else if (boolean(field(o, "pending")) == true) {
    m.state = Media::State::pending();
  }

  m.path = text(field(o, "path")).value_or("");
  if (!m.path.empty() && m.path.front() != '/') return std::nullopt;
  // Needs the state settled above: a ready attachment must be reachable by path or by id, while an
  // expired, failed or pending one is kept even with neither.
  if (m.state.kind == Media::State::Case::ready && m.path.empty() && !bytesID(field(o, "id"))) {
    return std::nullopt;
  }
  // Falls back to the path, so the id can be empty for an attachment that is not ready and names
  // neither.
  m.id = text(field(o, "id")).value_or(m.path);
  m.mime = text(field(o, "mime"));
  m.w = truncated(field(o, "w"));
  m.h = truncated(field(o, "h"));
  m.bytes = truncated(field(o, "bytes"));
  m.durationS = num(field(o, "duration_s"));
  m.name = text(field(o, "name"));
  return m;
}

std::optional<Button> button(const json& o) {
  const auto label = text(field(o, "label"));
  if (!label) return std::nullopt;
  // trimmed is a view into label, so label has to outlive it. Trimming before the cut means that
  // blanks in front do not use up the 40 characters.
  const std::string_view trimmed =
      ovix::text::trim(*label, ovix::text::Trim::white_space_and_line_ends);
  if (trimmed.empty()) return std::nullopt;

  Button b;
  b.label = std::string(ovix::text::grapheme_prefix(trimmed, 40));
  if (auto url = text(field(o, "url"))) {
    static constexpr std::array<std::string_view, 5> kSchemes = {"https", "http", "mailto", "tel",
                                                                 "sms"};
    // A link that is not a well-formed URI is never offered to the user to open.
    const auto uri = AbsoluteURI::parse(*url);
    if (uri && std::find(kSchemes.begin(), kSchemes.end(), uri->scheme) != kSchemes.end()) {
      b.url = std::move(*url);
    }
  }
  return b;
}

Decoded<Page> page(std::string_view reply) {
  json envelope;
  Decoded<std::vector<Message>> messages =
      entries<Message>(reply, "messages", message_of, &envelope);
  if (!messages.ok()) return messages.error();
  Page p{text(field(envelope, "cursor")), std::move(messages).value()};
  std::stable_sort(p.messages.begin(), p.messages.end(),
                   [](const Message& a, const Message& b) { return a.ts < b.ts; });
  return p;
}

Decoded<std::vector<SearchHit>> searchHits(std::string_view reply) {
  return entries<SearchHit>(reply, "results", [](const json& o) -> std::optional<SearchHit> {
    auto thread = text(field(o, "thread"));
    auto id = text(field(o, "id"));
    const auto ts = num(field(o, "ts"));
    if (!thread || !id || !ts) return std::nullopt;
    // Unlike in message_of, an absent dir does not drop the entry; the hit just counts as not from
    // the user.
    return SearchHit{std::move(*thread), std::move(*id), *ts, text(field(o, "dir")) == "out",
                     one_line(text(field(o, "snippet")).value_or(""))};
  });
}

Decoded<std::string> sendID(std::string_view reply) {
  Decoded<json> envelope = object(reply);
  if (!envelope.ok()) return envelope.error();
  const json* value = field(envelope.value(), "send_id");
  if (auto t = text(value)) return std::move(*t);
  if (auto n = truncated(value)) return std::to_string(*n);
  return DecodeError::missing("send_id");
}

Decoded<SendStatus> sendStatus(std::string_view reply) {
  Decoded<json> envelope = object(reply);
  if (!envelope.ok()) return envelope.error();
  auto status = text(field(envelope.value(), "status"));
  if (!status) return DecodeError::missing("status");
  return SendStatus{std::move(*status), text(field(envelope.value(), "reason"))};
}

// The line as an event object: a JSON object whose "v" is 1 and whose "event" is text.
static std::optional<json> event_object(std::string_view line) {
  std::optional<json> parsed = ovix::json::parse_last_wins(line);
  if (!parsed || !parsed->is_object() || versionOf(*parsed) != version) return std::nullopt;
  // This check is what lets event() dereference the text of "event" without testing it; loosening
  // it here would break that.
  if (!field(*parsed, "event") || !field(*parsed, "event")->is_string()) return std::nullopt;
  return parsed;
}

std::optional<Event> event(std::string_view line) {
  const auto o = event_object(line);
  if (!o) return std::nullopt;
  return Event{*text(field(*o, "event")), text(field(*o, "thread")).value_or("")};
}

// Reads the object itself rather than calling event(), because an Event has no "on" and holds an
// empty thread where the line names none.
std::optional<Typing> typing(std::string_view line) {
  const auto o = event_object(line);
  if (!o || text(field(*o, "event")) != "typing") return std::nullopt;
  auto thread = text(field(*o, "thread"));
  if (!thread) return std::nullopt;
  return Typing{std::move(*thread), boolean(field(*o, "on")).value_or(true)};
}

std::optional<std::string> notification(std::string_view line) {
  auto e = event(line);
  if (!e) return std::nullopt;
  // An event line that names no thread gives an empty string here; nothing at all means that the
  // line did not fit.
  return std::move(e->thread);
}

}  // namespace mox::MessagesProvider
