/*
 * Turns the bytes of a radar document into a Snapshot, or into a Refusal that says why not. The
 * document is checked from the outside in: JSON object, shape version, time, channel list; past
 * those checks nothing refuses it any more. One small reader per record type then fills in
 * defaults for missing fields or drops a record that lacks its key field. Readers for nested lists
 * are run by read_all, with channel calling it again for the lists inside each channel.
 */
#include "core/voice/vell_radar.h"

#include <utility>

#include "base/json_fields.h"
#include "base/saturating.h"
#include "base/text/internet_time.h"

namespace mox::Vell {
namespace {

using Json = nlohmann::json;

using ovix::json::text;

using ovix::json::integral_field;

// Reads a list of objects with one reader per item. A missing or unusable list gives an empty
// vector, and an item for which the reader returns nothing is left out while its neighbours stay.
// T has to be named by the caller, since it cannot be deduced from the reader.
template <typename T, typename Read>
std::vector<T> read_all(const Json& o, std::string_view key, Read read) {
  std::vector<T> out;
  if (const Json* a = ovix::json::list_of_objects(o, key)) {
    for (const Json& e : *a) {
      if (std::optional<T> item = read(e)) out.push_back(std::move(*item));
    }
  }
  return out;
}

// Accepts any object. A missing state becomes "?", which is not "held", so such a listener counts
// as deaf.
std::optional<Listener> listener(const Json& o) {
  Listener l;
  l.actor = ovix::json::text_or(o, "actor", "?");
  l.claimId = ovix::json::text_or(o, "claim_id", "");
  l.state = ovix::json::text_or(o, "state", "?");
  l.ageS = integral_field(o, "age_s");
  l.ttlS = integral_field(o, "ttl_s");
  return l;
}

// Accepts any object. With the default state "?" needsEyes is false, so a claim without a state
// asks for no attention.
std::optional<Claim> claim(const Json& o) {
  Claim c;
  c.claimId = ovix::json::text_or(o, "claim_id", "?");
  c.holder = ovix::json::text_or(o, "holder", "?");
  c.state = ovix::json::text_or(o, "state", "?");
  c.note = text(o, "note");
  return c;
}

std::optional<Decision> decision(const Json& o) {
  std::optional<std::string> nonce = text(o, "nonce");
  // The nonce is what decideLine passes on to name the decision, so a decision without one is
  // dropped.
  if (!nonce) return std::nullopt;
  Decision d;
  // The title falls back to the nonce, so it must be read before the nonce is moved from on the
  // next line.
  d.title = ovix::json::text_or(o, "title", *nonce);
  d.nonce = std::move(*nonce);
  d.authority = text(o, "authority");
  d.choices = ovix::json::text_list(o, "choices").value_or(std::vector<std::string>{});
  d.escalated = ovix::json::is_true(o, "escalated_to_caller");
  return d;
}

std::optional<Request> request(const Json& o) {
  Request r;
  r.reqId = ovix::json::text_or(o, "req_id", "?");
  r.title = ovix::json::text_or(o, "title", "");
  r.seconders = integral_field(o, "seconders").value_or(0);
  return r;
}

std::optional<Envelope> envelope(const Json& o) {
  std::optional<std::int64_t> seq = integral_field(o, "seq");
  // An envelope without a sequence number is dropped; its other fields have defaults.
  if (!seq) return std::nullopt;
  Envelope e;
  e.seq = *seq;
  e.kind = ovix::json::text_or(o, "kind", "");
  e.actor = ovix::json::text_or(o, "actor", "?");
  e.title = ovix::json::text_or(o, "title", "");
  return e;
}

std::optional<SeatStatus> seat_status(const Json& o) {
  SeatStatus s;
  s.actor = ovix::json::text_or(o, "actor", "?");
  s.state = ovix::json::text_or(o, "state", "?");
  s.on = text(o, "on");
  s.ageS = integral_field(o, "age_s");
  s.ttlS = integral_field(o, "ttl_s");
  s.stalled = ovix::json::is_true(o, "stalled");
  return s;
}

std::optional<Actor> actor(const Json& o) {
  Actor a;
  a.id = ovix::json::text_or(o, "id", "?");
  a.kind = ovix::json::text_or(o, "kind", "agent");
  a.authorities = ovix::json::text_list(o, "authorities").value_or(std::vector<std::string>{});
  return a;
}

std::optional<Satellite> satellite(const Json& o) {
  Satellite s;
  s.id = ovix::json::text_or(o, "id", "?");
  s.host = ovix::json::text_or(o, "host", "");
  // A time that date cannot read leaves lastSeen absent and keeps the satellite.
  s.lastSeen = date(ovix::json::field(o, "last_seen_at"));
  s.version = ovix::json::text_or(o, "client_version", "");
  return s;
}

std::optional<Channel> channel(const Json& o) {
  std::optional<std::string> name = text(o, "channel");
  // A channel without a name is dropped whole, so it adds nothing to the attention sum or to the
  // derived list of unknown channels.
  if (!name) return std::nullopt;
  Channel c;
  c.name = std::move(*name);
  const std::string* status = ovix::json::text_field(o, "status");
  // A missing status counts as not known. The lists below are read either way, so code that uses
  // them has to test known itself where it matters.
  c.known = status && *status == "ok";
  c.error = text(o, "error");
  c.lastSeq = integral_field(o, "last_seq");
  c.lastAt = date(ovix::json::field(o, "last_ts"));
  c.listeners = read_all<Listener>(o, "listeners", listener);
  c.claims = read_all<Claim>(o, "claims", claim);
  c.decisions = read_all<Decision>(o, "decisions_pending", decision);
  c.requests = read_all<Request>(o, "requests_open", request);
  c.recent = read_all<Envelope>(o, "recent", envelope);
  c.seats = read_all<SeatStatus>(o, "seat_status", seat_status);
  return c;
}

// Like read_all, but keeps "no usable list" (nothing) apart from "a list without usable items" (an
// empty vector).
template <typename T, typename Read>
std::optional<std::vector<T>> read_optional(const Json& o, std::string_view key, Read read) {
  if (!ovix::json::list_of_objects(o, key)) return std::nullopt;
  return read_all<T>(o, key, read);
}

}  // namespace

// Two decisions, one claim in conflict, one claim in another state and one blocked seat give 4.
std::int64_t Channel::attention() const {
  if (!known) return 0;
  std::int64_t n = static_cast<std::int64_t>(decisions.size());
  for (const Claim& c : claims) n += c.needsEyes() ? 1 : 0;
  for (const SeatStatus& s : seats) n += s.state == "blocked" ? 1 : 0;
  return n;
}

std::string Refusal::line() const {
  switch (kind) {
    case Kind::shape:
      // Version 4 gives "radar shape 4 — this Mox reads shape 3; update Mox"; a document without a
      // version shows "?".
      return "radar shape " + (version ? std::to_string(*version) : std::string("?")) +
             " \u2014 this Mox reads shape " + std::to_string(Vell::shape) + "; update Mox";
    case Kind::malformed:
      return "radar document is missing " + key;
    case Kind::notJSON:
      break;
  }
  return "the poll did not print a radar document";
}

std::optional<double> date(const nlohmann::json* value) {
  // get_ref throws on a value of another type, so the string test must stay ahead of it. A null
  // pointer stands for an absent field.
  if (!value || !value->is_string()) return std::nullopt;
  return ovix::text::parse_internet_time(value->get_ref<const std::string&>(),
                                         ovix::text::Fraction::required);
}

Radar radar(std::string_view bytes) {
  const std::optional<Json> doc = ovix::json::parse_object(bytes);
  if (!doc) return Refusal::notJSON();
  // The version is tested before any other key, so a document of another shape is refused for its
  // shape and not for a key that this shape happens to lack.
  const std::optional<std::int64_t> found = integral_field(*doc, "shape_version");
  if (!found) return Refusal::shapeOf(std::nullopt);
  if (*found != shape) return Refusal::shapeOf(found);
  const std::optional<double> asOf = date(ovix::json::field(*doc, "as_of"));
  if (!asOf) return Refusal::malformed("as_of");
  // Here the list only has to exist; read_all looks it up again below, once nothing can refuse the
  // document.
  const Json* channels = ovix::json::list_of_objects(*doc, "channels");
  if (!channels) return Refusal::malformed("channels");
  // Stands in for a missing identity, so the reads below give "unknown" and no authorities without
  // a separate branch.
  static const Json empty = Json::object();
  const Json* identity = ovix::json::object_field(*doc, "identity");
  if (!identity) identity = &empty;

  Snapshot s;
  s.asOf = *asOf;
  s.channels = read_all<Channel>(*doc, "channels", channel);
  s.actors = read_optional<Actor>(*doc, "actors", actor);
  s.satellites = read_optional<Satellite>(*doc, "satellites", satellite);
  s.identity = ovix::json::text_or(*identity, "id", "unknown");
  s.authorities = ovix::json::text_list(*identity, "authorities").value_or(std::vector<std::string>{});
  // The document's own count wins even when it differs from what its lists add up to.
  if (std::optional<std::int64_t> count = integral_field(*doc, "attention_count")) {
    s.attentionCount = *count;
  } else {
    // Saturating: a document with absurd lists cannot wrap the count.
    for (const Channel& c : s.channels) {
      s.attentionCount = ovix::saturating_add(s.attentionCount, c.attention());
    }
  }
  // Likewise a given list is taken as it is, and only without one are the names gathered from the
  // channels that are not known.
  if (std::optional<std::vector<std::string>> unknown = ovix::json::text_list(*doc, "unknown_channels")) {
    s.unknownChannels = std::move(*unknown);
  } else {
    for (const Channel& c : s.channels) {
      if (!c.known) s.unknownChannels.push_back(c.name);
    }
  }
  return s;
}

}  // namespace mox::Vell
