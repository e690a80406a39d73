/*
 * Turns the hand-off record into JSON text and back, and stores it through DocumentFile. Reading
 * goes down from the document to entry, hand and date, and a refusal at any level is passed up as
 * an absent value, so decode gives the whole record or nothing. Both ways of writing encode the
 * full record and hand over `decodes` to test the file already there; update also holds the lock
 * from before loading until after writing.
 */
#include "core/activity/idea_sidecar.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/files.h"
#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/text/internet_time.h"
#include "base/utf8.h"

namespace mox {
namespace {

using Json = nlohmann::json;

std::optional<double> read_date(const Json& value) {
  // The type test has to come first: get_ref throws on a value that is not a string.
  if (!value.is_string()) return std::nullopt;
  return ovix::text::parse_internet_time(value.get_ref<const std::string&>(),
                                         ovix::text::Fraction::optional);
}

std::optional<IdeaSidecar::Hand> read_hand(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const std::string* to = ovix::json::text_field(value, "to");
  const std::string* how = ovix::json::text_field(value, "how");
  const Json* pid = ovix::json::field(value, "pid");
  const Json* at = ovix::json::field(value, "at");
  // Only presence is tested for `pid` and `at`; a null `at` gets past this line and is refused by
  // read_date below.
  if (to == nullptr || how == nullptr || pid == nullptr || at == nullptr) return std::nullopt;
  IdeaSidecar::Hand hand;
  hand.to = *to;
  hand.how = *how;
  const std::optional<std::int64_t> number = ovix::json::integral(*pid);
  const std::optional<double> handed = read_date(*at);
  if (!number || !handed) return std::nullopt;
  hand.pid = *number;
  hand.at = *handed;
  // Absent or null means not delivered yet. A time that is there but unreadable refuses the hand
  // instead, since dropping it would make undelivered() list a message that had already arrived.
  if (const Json* delivered = ovix::json::non_null_field(value, "delivered")) {
    hand.delivered = read_date(*delivered);
    if (!hand.delivered) return std::nullopt;
  }
  return hand;
}

std::optional<IdeaSidecar::Entry> read_entry(const Json& value) {
  // An empty object is a valid entry with neither hand nor partner, while a null entry is refused.
  if (!value.is_object()) return std::nullopt;
  IdeaSidecar::Entry entry;
  if (const Json* hand = ovix::json::non_null_field(value, "hand")) {
    entry.hand = read_hand(*hand);
    if (!entry.hand) return std::nullopt;
  }
  if (const Json* partner = ovix::json::non_null_field(value, "partner")) {
    if (!partner->is_string()) return std::nullopt;
    entry.partner = partner->get<std::string>();
  }
  return entry;
}

std::string text_of(std::string_view text) { return ovix::utf8::lossy(text); }

}  // namespace

std::string IdeaSidecar::key(std::string_view root, std::int64_t id) {
  // The root is used as given: "/src/app" and 3 make "/src/app#3", but "/src/app/" would make a
  // different key for the same idea.
  return std::string(root) + "#" + std::to_string(id);
}

std::string IdeaSidecar::encode() const {
  Json entries = Json::object();
  // `this->` is needed because the local JSON object hides the member of the same name.
  for (const auto& [key, entry] : this->entries) {
    Json value = Json::object();
    if (entry.hand) {
      const Hand& hand = *entry.hand;
      Json written = {{"to", text_of(hand.to)},
                      {"pid", hand.pid},
                      {"how", text_of(hand.how)},
                      {"at", ovix::text::internet_time_seconds(hand.at)}};
      if (hand.delivered) written["delivered"] = ovix::text::internet_time_seconds(*hand.delivered);
      value["hand"] = std::move(written);
    }
    if (entry.partner) value["partner"] = text_of(*entry.partner);
    entries[text_of(key)] = std::move(value);
  }
  // Every string is UTF-8 by now, so the writer has a text for the document.
  return ovix::json::write_pretty(Json{{"entries", std::move(entries)}}, ovix::json::kLibrary)
      .value_or("");
}

std::optional<IdeaSidecar> IdeaSidecar::decode(std::string_view text) {
  const std::optional<Json> document = ovix::json::parse_object(text);
  if (!document) return std::nullopt;
  const Json* entries = ovix::json::object_field(*document, "entries");
  if (entries == nullptr) return std::nullopt;
  IdeaSidecar sidecar;
  for (const auto& [key, value] : entries->items()) {
    std::optional<Entry> entry = read_entry(value);
    if (!entry) return std::nullopt;
    // Keys are taken as they stand, without checking for a root and number. They are unique within
    // a parsed object, so emplace drops none.
    sidecar.entries.emplace(key, std::move(*entry));
  }
  return sidecar;
}

IdeaSidecar IdeaSidecar::load(const std::string& path) {
  const std::optional<std::string> text = ovix::files::read_all(path);
  if (!text) return {};
  return decode(*text).value_or(IdeaSidecar{});
}

namespace {

bool decodes(std::string_view text) { return IdeaSidecar::decode(text).has_value(); }

void make_folder_of(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A bare file name has an empty parent and needs no folder. An error is not reported here; it is
  // left to the steps that then use the path.
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
}

}  // namespace

DocumentFile::Saved IdeaSidecar::save(const std::string& path, double now) const {
  make_folder_of(path);
  const std::string text = encode();
  // Even a record without entries encodes to an object, so empty text can only mean that the
  // writer gave none. Returning here leaves the file on disk untouched.
  if (text.empty()) return {false, "the sidecar has no JSON text", std::nullopt};
  return DocumentFile::save(path, text, 0600, decodes, now);
}

DocumentFile::Saved IdeaSidecar::update(const std::string& path,
                                        const std::function<void(IdeaSidecar&)>& change, double now) {
  make_folder_of(path);
  const ovix::Result<DocumentFile::Lock> held = DocumentFile::lock(path);
  if (!held.ok()) return {false, held.error().message, std::nullopt};
  // Loaded only once the lock is held; a copy read earlier could miss another process's change and
  // then write over it. When the lock is refused, `change` never runs.
  IdeaSidecar sidecar = load(path);
  change(sidecar);
  const std::string text = sidecar.encode();
  if (text.empty()) return {false, "the sidecar has no JSON text", std::nullopt};
  // Passes the held lock along, so the write belongs to the same locked stretch as the load.
  return DocumentFile::save(*held, path, text, 0600, decodes, now);
}

DocumentFile::Saved IdeaSidecar::save(const std::string& path) const {
  return save(path, ovix::now_epoch_secs());
}

std::vector<IdeaSidecar::Pending> IdeaSidecar::undelivered() const {
  std::vector<Pending> out;
  for (const auto& [key, entry] : entries) {
    if (entry.hand && !entry.hand->delivered) out.push_back({key, *entry.hand});
  }
  // A time that is no number (only a caller can set one) sorts first rather than upsetting the
  // order of the rest.
  const auto when = [](const Pending& p) { return std::isnan(p.hand.at) ? -INFINITY : p.hand.at; };
  // The sort is stable, so hands with equal times stay in key order from the map. Times 30, NaN
  // and 10 come out as NaN, 10, 30; comparing NaN directly would break the ordering that the sort
  // requires.
  std::stable_sort(out.begin(), out.end(),
                   [&](const Pending& a, const Pending& b) { return when(a) < when(b); });
  return out;
}

}  // namespace mox
