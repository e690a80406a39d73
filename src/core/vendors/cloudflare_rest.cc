/*
 * Turns REST answer bytes into lists of typed records. Most readers take the same path: rows
 * unwraps the envelope into JSON rows, build runs a lambda that returns a record or nothing for
 * each row, and a stable sort follows where the list has an order of its own. buckets and
 * subscriptions call envelope directly and then join the path at build. An envelope error travels
 * along beside an empty list, so the later steps need no failure branch.
 */
#include "core/vendors/cloudflare_rest.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/text/char_class.h"
#include "base/text/internet_time.h"
#include "base/text/normalize.h"

namespace mox::Cloudflare {

namespace {

using Json = nlohmann::json;

// A value of an error object as the error text shows it.
std::string plain_text(const Json* value) {
  // A missing key becomes empty text, so envelope can join code and message without testing
  // either.
  if (value == nullptr) return {};
  if (value->is_string()) return value->get<std::string>();
  std::string out;
  // Integers are written as plain digits, 9109 for example. Booleans, null, arrays and objects
  // match no branch and stay empty.
  if (value->is_number_integer()) {
    out = value->dump();
  } else if (value->is_number_float()) {
    ovix::json::append_double(out, value->get<double>(), ovix::json::kLibrary);
  }
  return out;
}

// The rows of a list answer: the envelope's error, or its result when that is a list of objects.
Listing<Json> rows(std::string_view bytes) {
  Envelope e = envelope(bytes);
  if (e.error) return {{}, std::move(e.error)};
  Listing<Json> out;
  // A missing result or one of another shape leaves the list empty without an error, just like an
  // answer with no rows.
  if (e.result && ovix::json::is_list_of_objects(*e.result)) {
    out.items.reserve(e.result->size());
    // The envelope is local, so its rows can be moved out instead of copied.
    for (Json& row : *e.result) out.items.push_back(std::move(row));
  }
  return out;
}

// Builds one record per row that `make` accepts.
template <typename T, typename Make>
Listing<T> build(Listing<Json> source, Make make) {
  Listing<T> out;
  // When an error is set the source has no rows, so the loop does nothing and the error is passed
  // on alone.
  out.error = std::move(source.error);
  for (const Json& row : source.items) {
    if (std::optional<T> record = make(row)) out.items.push_back(std::move(*record));
  }
  return out;
}

// Stable sort by a key computed once per record.
template <typename T, typename Key, typename Less>
void sort_by(std::vector<T>& items, Key key, Less less) {
  using K = decltype(key(items.front()));
  // Nothing to order. The front() call in the alias above is only inspected for its type and never
  // run, so an empty list is fine there.
  if (items.size() < 2) return;
  std::vector<std::pair<K, std::size_t>> keys;
  keys.reserve(items.size());
  // Each key is paired with its record's index, so the sort moves pairs and not whole records.
  // Sizes 5, 9, 9 sorted largest first become (9,1), (9,2), (5,0).
  for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(key(items[i]), i);
  // Only the keys are compared; equal ones keep their order because the sort is stable.
  std::stable_sort(keys.begin(), keys.end(),
                   [&](const auto& a, const auto& b) { return less(a.first, b.first); });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  // Each index occurs once, so no record is moved from twice. Until the assignment below, items
  // holds moved-from records.
  for (const auto& k : keys) sorted.push_back(std::move(items[k.second]));
  items = std::move(sorted);
}

// Texts in the order of their scalar values once composed; UTF-8 keeps that order in bytes.
template <typename T, typename Field>
void sort_by_text(std::vector<T>& items, Field field) {
  // Only the key is composed; the record keeps its text as received. An accented letter sent as
  // one scalar or as letter plus combining mark therefore sorts the same.
  sort_by(
      items, [&](const T& t) { return ovix::text::nfc(field(t)); },
      [](const std::string& a, const std::string& b) { return a < b; });
}

// Newest first; a record without a time counts as the most distant past.
template <typename T, typename Field>
void sort_newest_first(std::vector<T>& items, Field field) {
  sort_by(
      items, [&](const T& t) { return field(t); },
      [](const std::optional<double>& a, const std::optional<double>& b) {
        // Two records without a time compare equal, which keeps this a valid strict ordering.
        // Times 200, none, 300 come out as 300, 200, none.
        if (!b) return a.has_value();
        return a && *a > *b;
      });
}

std::optional<double> date_member(const Json* object, std::string_view key) {
  // A null object, a missing key and an unreadable date all end as nothing.
  if (object == nullptr) return std::nullopt;
  const std::string* t = ovix::json::text_field(*object, key);
  if (t == nullptr) return std::nullopt;
  return date(std::string_view(*t));
}

std::int64_t whole_or_zero(const Json& row, std::string_view key) {
  const Json* m = ovix::json::field(row, key);
  if (m == nullptr) return 0;
  return ovix::json::whole(*m).value_or(0);
}

// Case matters, and because of the leading dot a name such as "mypages.dev" counts as a custom
// domain.
bool ends_with_pages_dev(const std::string& domain) { return domain.ends_with(".pages.dev"); }

}  // namespace

Envelope envelope(std::string_view bytes) {
  std::optional<Json> doc = ovix::json::parse_object(bytes);
  if (!doc) return {std::nullopt, "not JSON"};
  if (ovix::json::is_true(*doc, "success")) {
    Envelope e;
    // A JSON null is stored too, so a present result says nothing about its shape; readers must
    // check that themselves.
    if (auto it = doc->find("result"); it != doc->end()) e.result = std::move(*it);
    return e;
  }
  const Json* errors = ovix::json::array_field(*doc, "errors");
  // A list with any element that is not an object is unusable as a whole and ends as "refused".
  if (errors != nullptr && !errors->empty() && ovix::json::is_list_of_objects(*errors)) {
    const Json& first = errors->front();
    // Code 9109 with message "Denied" gives "9109 Denied"; without a message the joining space is
    // left at the end and trimmed below.
    const std::string text = plain_text(ovix::json::field(first, "code")) + " " +
                             plain_text(ovix::json::field(first, "message"));
    return {std::nullopt,
            std::string(ovix::text::trim(text, ovix::text::Trim::white_space))};
  }
  return {std::nullopt, "refused"};
}

std::optional<double> date(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  // Drop every "." followed by one or more decimal digits (of any script, as a regular
  // expression's \d counts them).
  std::string kept;
  kept.reserve(text->size());
  std::size_t pos = 0;
  while (pos < text->size()) {
    if ((*text)[pos] == '.') {
      std::size_t end = pos + 1;
      // Steps by whole scalars, since a digit outside ASCII takes several bytes and end must stay
      // on a character boundary.
      while (end < text->size()) {
        char32_t c;
        const std::size_t len = ovix::text::scalar_at(*text, end, c);
        if (!ovix::text::is_decimal_digit(c)) break;
        end += len;
      }
      // At least one digit followed, so the stop and its digits are skipped: "10:20:30.123Z"
      // becomes "10:20:30Z". A stop without digits is kept for the parser to judge.
      if (end > pos + 1) {
        pos = end;
        continue;
      }
    }
    // Copying single bytes keeps longer characters intact, because the byte for "." never occurs
    // inside a multi-byte UTF-8 sequence.
    kept.push_back((*text)[pos]);
    ++pos;
  }
  return ovix::text::parse_internet_time(kept, ovix::text::Fraction::none);
}

Listing<Account> accounts(std::string_view bytes) {
  return build<Account>(rows(bytes), [](const Json& row) -> std::optional<Account> {
    const std::string* id = ovix::json::text_field(row, "id");
    if (id == nullptr) return std::nullopt;
    return Account{*id, ovix::json::text_or(row, "name", *id)};
  });
}

Listing<Zone> zones(std::string_view bytes) {
  auto out = build<Zone>(rows(bytes), [](const Json& row) -> std::optional<Zone> {
    const std::string* id = ovix::json::text_field(row, "id");
    const std::string* name = ovix::json::text_field(row, "name");
    if (id == nullptr || name == nullptr) return std::nullopt;
    Zone z;
    z.id = *id;
    z.name = *name;
    z.status = ovix::json::text_or(row, "status", "?");
    if (const Json* plan = ovix::json::object_field(row, "plan")) {
      // The record's own initial value is the fallback, so the default is defined in one place,
      // with Zone.
      z.plan = ovix::json::text_or(*plan, "name", z.plan);
    }
    z.paused = ovix::json::boolean(row, "paused").value_or(false);
    return z;
  });
  // The explicit reference return type avoids copying each name before it is composed.
  sort_by_text(out.items, [](const Zone& z) -> const std::string& { return z.name; });
  return out;
}

Listing<Worker> workers(std::string_view bytes) {
  auto out = build<Worker>(rows(bytes), [](const Json& row) -> std::optional<Worker> {
    const std::string* id = ovix::json::text_field(row, "id");
    if (id == nullptr) return std::nullopt;
    Worker w;
    w.name = *id;
    w.modified = date_member(&row, "modified_on");
    return w;
  });
  sort_newest_first(out.items, [](const Worker& w) { return w.modified; });
  return out;
}

Listing<Pages> pages(std::string_view bytes) {
  auto out = build<Pages>(rows(bytes), [](const Json& row) -> std::optional<Pages> {
    const std::string* name = ovix::json::text_field(row, "name");
    if (name == nullptr) return std::nullopt;
    Pages p;
    p.name = *name;
    const Json* domains = ovix::json::array_field(row, "domains");
    // All or nothing: a single entry that is not text leaves the project without domains.
    if (domains != nullptr &&
        std::all_of(domains->begin(), domains->end(), [](const Json& d) { return d.is_string(); })) {
      for (const Json& d : *domains) p.domains.push_back(d.get<std::string>());
      // Order is kept within both halves: a.pages.dev, x.com, b.pages.dev, y.com becomes x.com,
      // y.com, a.pages.dev, b.pages.dev.
      std::stable_partition(p.domains.begin(), p.domains.end(),
                            [](const std::string& d) { return !ends_with_pages_dev(d); });
    }
    const Json* deployment = ovix::json::object_field(row, "latest_deployment");
    const Json* stage = deployment ? ovix::json::object_field(*deployment, "latest_stage") : nullptr;
    if (stage != nullptr) {
      if (const std::string* status = ovix::json::text_field(*stage, "status")) p.status = *status;
      p.deployed = date_member(stage, "ended_on");
      // The start time also steps in when "ended_on" is present but unreadable, null for example.
      if (!p.deployed) p.deployed = date_member(stage, "started_on");
    }
    return p;
  });
  sort_newest_first(out.items, [](const Pages& p) { return p.deployed; });
  return out;
}

Listing<Bucket> buckets(std::string_view bytes) {
  Envelope e = envelope(bytes);
  if (e.error) return {{}, std::move(e.error)};
  Listing<Json> source;
  if (e.result) {
    const Json* list = ovix::json::array_field(*e.result, "buckets");
    // The list is reached through a const pointer, so its rows are copied here, not moved as in
    // rows.
    if (list != nullptr && ovix::json::is_list_of_objects(*list)) source.items = *list;
  }
  return build<Bucket>(std::move(source), [](const Json& row) -> std::optional<Bucket> {
    const std::string* name = ovix::json::text_field(row, "name");
    if (name == nullptr) return std::nullopt;
    return Bucket{*name, date_member(&row, "creation_date")};
  });
}

Listing<Database> databases(std::string_view bytes) {
  auto out = build<Database>(rows(bytes), [](const Json& row) -> std::optional<Database> {
    const std::string* uuid = ovix::json::text_field(row, "uuid");
    const std::string* name = ovix::json::text_field(row, "name");
    if (uuid == nullptr || name == nullptr) return std::nullopt;
    // Positional, so "file_size" must land in bytes, the field sorted on below.
    return Database{*uuid, *name, whole_or_zero(row, "file_size"), whole_or_zero(row, "num_tables")};
  });
  sort_by(
      out.items, [](const Database& d) { return d.bytes; },
      [](std::int64_t a, std::int64_t b) { return a > b; });
  return out;
}

Listing<Namespace> namespaces(std::string_view bytes) {
  return build<Namespace>(rows(bytes), [](const Json& row) -> std::optional<Namespace> {
    const std::string* id = ovix::json::text_field(row, "id");
    const std::string* title = ovix::json::text_field(row, "title");
    if (id == nullptr || title == nullptr) return std::nullopt;
    return Namespace{*id, *title};
  });
}

Listing<Tunnel> tunnels(std::string_view bytes) {
  auto out = build<Tunnel>(rows(bytes), [](const Json& row) -> std::optional<Tunnel> {
    const std::string* id = ovix::json::text_field(row, "id");
    const std::string* name = ovix::json::text_field(row, "name");
    if (id == nullptr || name == nullptr) return std::nullopt;
    Tunnel t;
    t.id = *id;
    t.name = *name;
    t.status = ovix::json::text_or(row, "status", "?");
    if (const Json* connections = ovix::json::array_field(row, "connections")) {
      // Counts the elements whatever their type; without a list the record's default stays.
      t.connections = static_cast<std::int64_t>(connections->size());
    }
    return t;
  });
  sort_by_text(out.items, [](const Tunnel& t) -> const std::string& { return t.name; });
  return out;
}

Listing<Subscription> subscriptions(std::string_view bytes) {
  Envelope e = envelope(bytes);
  if (e.error) return {{}, std::move(e.error)};
  Listing<Json> source;
  if (e.result && ovix::json::is_list_of_objects(*e.result)) {
    for (Json& row : *e.result) source.items.push_back(std::move(row));
  }
  return build<Subscription>(std::move(source), [](const Json& row) -> std::optional<Subscription> {
    const Json* plan = ovix::json::object_field(row, "rate_plan");
    const std::string* id = plan ? ovix::json::text_field(*plan, "id") : nullptr;
    // Covers a missing "rate_plan" as well, since id is null then too; past this line plan can be
    // dereferenced.
    if (id == nullptr) return std::nullopt;
    Subscription s;
    s.plan = *id;
    s.name = ovix::json::text_or(*plan, "public_name", *id);
    s.scope = ovix::json::text_or(*plan, "scope", "");
    if (const Json* zone = ovix::json::object_field(row, "zone")) {
      if (const std::string* zone_name = ovix::json::text_field(*zone, "name")) s.zone = *zone_name;
    }
    // Read as a double to keep cents. A missing price becomes 0 and looks the same as a free plan.
    s.price = ovix::json::number_field(row, "price").value_or(0);
    s.frequency = ovix::json::text_or(row, "frequency", "");
    return s;
  });
}

}  // namespace mox::Cloudflare
