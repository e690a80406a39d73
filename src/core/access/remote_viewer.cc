/*
 * Validates outside text and turns it into plain values: peer reads the whois output, request
 * reads a peer's line and hands a follow to its own parser, and allowed compares the peer's login
 * with the owner's. The parsers give nothing at the first required field that is absent or
 * malformed. The functions share no state, so they may be called in whatever order suits the
 * caller.
 */
#include "core/access/remote_viewer.h"

#include <algorithm>

#include "base/json_fields.h"
#include "base/json_strict.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "rude/session_record.h"

namespace mox::RemoteViewer {

namespace {

using nlohmann::json;

// Eight digits exactly, with A to F refused, so one id has one spelling.
bool is_session_id(std::string_view id) {
  return id.size() == 8 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool is_transcript_name(std::string_view name) {
  // Refusing a leading dot rules out "." and ".."; with "/" refused below as neither letter nor
  // number, the name stays a single entry of its folder.
  if (name.empty() || name.front() == '.') return false;
  const std::size_t chars = ovix::text::grapheme_count(name);
  if (chars > 64) return false;
  bool ok = true;
  ovix::text::for_each_scalar(name, [&ok](char32_t c, std::size_t, std::size_t) {
    // The callback cannot stop the walk, so ok carries the first failure through to the end.
    ok = ok && (c == '-' || c == '_' || c == '.' || ovix::text::is_letter(c) ||
                ovix::text::is_number(c));
  });
  return ok;
}

std::optional<Request> follow(const json& object, std::string id) {
  Follow out;
  out.id = std::move(id);
  if (const auto cursor = object.find("cursor"); cursor != object.end()) {
    out.cursor = ovix::json::as_uint64(*cursor);
    if (!out.cursor) return std::nullopt;
    // A cursor is an offset into one transcript, so it is refused without a valid name; a
    // transcript sent without a cursor is ignored.
    const std::string* transcript = ovix::json::text_field(object, "transcript");
    if (transcript == nullptr || !is_transcript_name(*transcript)) return std::nullopt;
    out.transcript = *transcript;
  }
  if (const auto lines = object.find("lines"); lines != object.end()) {
    const auto n = ovix::json::as_uint64(*lines);
    if (!n || *n < 1) return std::nullopt;
    // The minimum is taken while still unsigned, so a count too large for int64 also becomes 2000
    // and not a negative number.
    out.lines = static_cast<std::int64_t>(std::min<std::uint64_t>(*n, 2000));
  }
  if (object.contains("view")) {
    const std::string* view = ovix::json::text_field(object, "view");
    if (view == nullptr) return std::nullopt;
    if (*view == "digest") {
      out.digest = true;
    } else if (*view == "orient") {
      // Orient implies digest, so a test of digest alone covers both views.
      out.digest = true;
      out.orient = true;
    } else if (*view != "raw") {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::string Peer::actor() const {
  std::string_view first;
  std::string_view rest = login;
  // Takes the first non-empty piece between "@" signs: "@dev@corp" on node "mbp" gives
  // "viewer:dev@mbp", and a login of only "@" signs gives "viewer:@mbp".
  while (!rest.empty()) {
    const std::size_t at = rest.find('@');
    const std::string_view piece = rest.substr(0, at);
    if (!piece.empty()) {
      first = piece;
      break;
    }
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  std::string out = "viewer:";
  out.append(first);
  out.push_back('@');
  out.append(node);
  return out;
}

bool Peer::isTagged() const { return login == taggedLogin && !tags.empty(); }

std::optional<Peer> peer(std::string_view whoisJson) {
  const auto value = ovix::json::parse_last_wins(whoisJson);
  if (!value || !value->is_object()) return std::nullopt;
  const auto profile = value->find("UserProfile");
  if (profile == value->end() || !profile->is_object()) return std::nullopt;
  const std::string* login = ovix::json::text_field(*profile, "LoginName");
  if (login == nullptr || login->empty()) return std::nullopt;
  const auto node = value->find("Node");
  if (node == value->end() || !node->is_object()) return std::nullopt;

  Peer out;
  out.login = *login;
  const std::string* name = ovix::json::text_field(*node, "ComputedName");
  if (name == nullptr) name = ovix::json::text_field(*node, "Name");
  out.node = name != nullptr ? *name : std::string(1, '?');
  const auto tags = node->find("Tags");
  // One tag that is not a string drops the whole list, and isTagged is then false even for the
  // tagged login.
  if (tags != node->end() && tags->is_array() &&
      std::all_of(tags->begin(), tags->end(), [](const json& t) { return t.is_string(); })) {
    for (const json& tag : *tags) out.tags.push_back(ovix::text::to_lower(tag.get_ref<const std::string&>()));
  }
  return out;
}

std::optional<Request> request(std::string_view line) {
  // Checked before parsing, so an overlong line costs no JSON work; 4096 bytes pass, 4097 do not.
  if (line.size() > kMaxRequestLine) return std::nullopt;
  const auto value = ovix::json::parse_last_wins(line);
  if (!value || !value->is_object()) return std::nullopt;
  const std::string* op = ovix::json::text_field(*value, "op");
  if (op == nullptr) return std::nullopt;
  if (*op == "list") return List{};
  if (*op != "attach" && *op != "follow") return std::nullopt;
  const std::string* id = ovix::json::text_field(*value, "id");
  if (id == nullptr || !is_session_id(*id)) return std::nullopt;
  if (*op == "attach") return Attach{*id};
  return follow(*value, *id);
}

bool allowed(const Peer& peer, std::string_view owner) {
  return !owner.empty() && peer.login == owner;
}

nlohmann::json summary(const nlohmann::json& record) {
  namespace key = ovix::record_keys;
  // An allow list: a field added to the record stays out of listings until its key is named here.
  static constexpr std::string_view kKeys[] = {key::kId,      key::kCrew,  key::kCwd,
                                               key::kPid,     key::kLane,  key::kHolder,
                                               key::kState,   key::kAgentState,
                                               key::kViewers, key::kCreatedAt};
  json out = json::object();
  if (!record.is_object()) return out;
  for (const std::string_view key : kKeys) {
    const auto it = record.find(key);
    if (it != record.end()) out[std::string(key)] = *it;
  }
  return out;
}

std::string sessionsDir(std::string_view home) {
  return std::string(home) + "/Library/Application Support/Mox/sessions";
}

std::string controlSocket(std::string_view home) {
  return std::string(home) + "/Library/Application Support/Mox/listener.sock";
}

}  // namespace mox::RemoteViewer
