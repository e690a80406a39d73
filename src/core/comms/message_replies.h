// MessagesProvider, continued: the provider's replies about single messages (a page of a thread's
// messages, search results, the answers to a send) and the one-line events it prints while it
// runs. The envelope, DecodeError and the value readers are those of messages_provider.h.
//
// A reply that fails the envelope or lacks its required list or key gives a DecodeError; entries
// inside a valid reply that break a rule are left out silently. Event lines never fail: a line
// that does not fit gives nothing. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/comms/messages_provider.h"

namespace mox::MessagesProvider {

// One attachment.
struct Media {
  enum class Kind { image, video, audio, file };
  struct State {
    enum class Case { failed, ready, pending, expired };
    Case kind = Case::ready;
    std::string reason;  // why it failed; empty in the other cases

    static State failed(std::string reason) { return {Case::failed, std::move(reason)}; }
    static State ready() { return {Case::ready, {}}; }
    static State pending() { return {Case::pending, {}}; }
    static State expired() { return {Case::expired, {}}; }
    friend bool operator==(const State&, const State&) = default;
  };

  State state;
  std::optional<std::string> name;
  std::string id;
  Kind kind = Kind::file;
  std::optional<std::string> mime;
  std::string path;  // an absolute file path, or empty
  std::optional<int64_t> w;
  std::optional<int64_t> h;
  std::optional<double> durationS;
  std::optional<int64_t> bytes;
  friend bool operator==(const Media&, const Media&) = default;
};

// Who wrote an incoming message.
struct Sender {
  std::string name;
  std::optional<std::string> avatarColor;
  std::optional<std::string> avatarPath;
  std::optional<std::string> avatarID;
  friend bool operator==(const Sender&, const Sender&) = default;
};

struct Reaction {
  std::string emoji;
  int64_t count = 1;              // at least 1 as decoded
  bool mine = false;              // the user's own reaction is among them
  std::vector<std::string> from;  // who reacted
  friend bool operator==(const Reaction&, const Reaction&) = default;
};

// The message a message answers.
struct ReplyRef {
  std::string id;
  std::optional<std::string> snippet;  // on one line
  bool fromMe = false;
  friend bool operator==(const ReplyRef&, const ReplyRef&) = default;
};

// How many answers a message has had.
struct Replies {
  int64_t count = 0;
  std::optional<double> lastTS;
  friend bool operator==(const Replies&, const Replies&) = default;
};

// An action button offered with a message.
struct Button {
  std::string label;               // at most 40 characters
  std::optional<std::string> url;  // a link whose scheme is https, http, mailto, tel or sms
  friend bool operator==(const Button&, const Button&) = default;
};

struct Message {
  enum class Direction { inbound, outbound };

  std::string id;
  Direction dir = Direction::inbound;
  double ts = 0;
  std::string text;
  int64_t mediaCount = 0;             // never less than media.size() as decoded
  std::optional<std::string> status;  // delivery status as the provider words it
  std::vector<Media> media;
  std::optional<Sender> sender;       // inbound messages only
  std::vector<Reaction> reactions;
  std::optional<ReplyRef> replyTo;
  std::vector<Button> buttons;
  std::optional<Replies> replies;
  friend bool operator==(const Message&, const Message&) = default;
};

struct Page {
  std::optional<std::string> cursor;  // the provider's position for the next request
  std::vector<Message> messages;
  friend bool operator==(const Page&, const Page&) = default;
};

struct SearchHit {
  std::string thread;
  std::string id;
  double ts = 0;
  bool fromMe = false;
  std::string snippet;  // on one line
  friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

struct SendStatus {
  std::string status;  // the provider's word
  std::optional<std::string> reason;
  friend bool operator==(const SendStatus&, const SendStatus&) = default;
};

struct Event {
  std::string event;
  std::string thread;  // empty when the line names none
  friend bool operator==(const Event&, const Event&) = default;
};

struct Typing {
  std::string thread;
  bool on = true;
  friend bool operator==(const Typing&, const Typing&) = default;
};

// {"v":1,"messages":[...],"cursor":...} to a page, messages oldest first (equal times keep the
// provider's order). A message without a text "id", a "dir" of "in" or "out" or a numeric "ts"
// is left out.
Decoded<Page> page(std::string_view reply);

// One attachment object; nothing when its path is relative, or when it is ready, has no path
// and no safe "id" (bytesID).
std::optional<Media> media(const nlohmann::json& object);

// One button object; nothing when its label is blank. A link of another scheme is dropped, the
// button kept.
std::optional<Button> button(const nlohmann::json& object);

// Whether some scalar of the text has the Emoji_Presentation property, or the Emoji property
// and a value above U+00FF (so digits, "#" and "©" alone are no emoji).
bool isEmoji(std::string_view text);

// {"v":1,"results":[...]} to the hits, in the provider's order.
Decoded<std::vector<SearchHit>> searchHits(std::string_view reply);

// {"v":1,"send_id":...}: a text as it is, a number truncated and written in decimal.
Decoded<std::string> sendID(std::string_view reply);

// {"v":1,"status":...,"reason":...}.
Decoded<SendStatus> sendStatus(std::string_view reply);

// An event line {"v":1,"event":<word>,"thread":...}; nothing when the line does not fit.
std::optional<Event> event(std::string_view line);
// A "typing" event line that names its thread; "on" is true unless it is the boolean false.
std::optional<Typing> typing(std::string_view line);
// The thread an event line names, whatever its event word.
std::optional<std::string> notification(std::string_view line);

}  // namespace mox::MessagesProvider
