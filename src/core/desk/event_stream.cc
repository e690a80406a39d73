/*
 * Turns bursts of desk events into numbered text lines and bounds how many of them wait. An event
 * enters the coalescer under a key from `keyOf`: a repeated key overwrites the held event, except
 * for windows events, which are merged. After a flush, `line` renders an event with a number taken
 * from an outbox. The overflow notice draws on that same counter, so lines numbered earlier must
 * be enqueued before later numbers are taken.
 */
#include "core/desk/event_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/saturating.h"
#include "base/text/internet_time.h"

namespace mox::EventStream {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Whether every number in the value is finite: JSON has no text for the others, and a line that
// wrote them as null would tell the client something the desk never said.
bool allFinite(const nlohmann::json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const auto& element : value) {
      if (!allFinite(element)) return false;
    }
  }
  return true;
}

// Plain concatenation needs no JSON writer, so this fallback still works when writing the data has
// failed.
std::string faultLine(int64_t seq) {
  return R"({"v":1,"type":"fault","seq":)" + std::to_string(seq) + "}";
}

// The window ids of a windows event's list, or none when it is not a list of integers.
std::set<int64_t> windowIds(const nlohmann::json& data, const char* key) {
  std::set<int64_t> ids;
  const nlohmann::json* list = ovix::json::array_field(data, key);
  if (list == nullptr) return ids;
  for (const auto& element : *list) {
    const std::optional<int64_t> id = ovix::json::as_int64(element);
    // One element that is no integer voids the whole list, including ids already gathered.
    if (!id) return {};
    ids.insert(*id);
  }
  return ids;
}

// `held` is the number of keys now in the map. It grows with each new key until the flush, so
// events of other kinds get distinct keys: with 3 held, "x" becomes "x:3", and the next one "x:4".
std::string keyOf(const Event& event, std::size_t held) {
  const std::string& type = event.type;
  if (type == "focus" || type == "workspace" || type == "display" || type == "mode" ||
      type == "windows") {
    return type;
  }
  if (type == "title") {
    std::string key = "title:";
    if (!event.data.is_object()) return key;
    const auto it = event.data.find("window_id");
    if (it == event.data.end()) return key;
    // The string "7" and the integer 7 both give "title:7", so they share a slot.
    if (it->is_string()) return key + it->get<std::string>();
    if (it->is_number_integer()) return key + it->dump();
    // Any other value keys by its JSON text, so equal ids still meet.
    return key + ovix::json::write(*it, ovix::json::kLibrary).value_or(it->dump());
  }
  return type + ":" + std::to_string(held);
}

}  // namespace

Kinds parseKinds(const std::optional<std::string_view>& text) {
  if (!text || text->empty()) return Kinds::accepted({kinds.begin(), kinds.end()});
  std::set<std::string> wanted;
  std::vector<std::string> unknown;
  std::size_t pos = 0;
  // The bound includes the end position, where `substr` still gives an empty piece. Without a
  // further comma, `pos` becomes size + 1 and the loop ends.
  while (pos <= text->size()) {
    const std::size_t comma = std::min(text->find(',', pos), text->size());
    std::string_view piece = text->substr(pos, comma - pos);
    pos = comma + 1;
    while (!piece.empty() && isBlank(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && isBlank(piece.back())) piece.remove_suffix(1);
    if (piece.empty()) continue;
    if (std::find(kinds.begin(), kinds.end(), piece) == kinds.end()) {
      unknown.emplace_back(piece);
    } else {
      wanted.emplace(piece);
    }
  }
  // A single unknown word refuses the whole filter, even beside valid kinds.
  if (!unknown.empty()) return Kinds::refused(std::move(unknown));
  return Kinds::accepted(std::move(wanted));
}

std::string line(std::string_view type, int64_t seq, double at, const nlohmann::json& data) {
  if (!data.is_object() || !allFinite(data)) return faultLine(seq);
  nlohmann::json object{{"at", ovix::text::internet_time_millis(at)},
                        {"data", data},
                        {"seq", seq},
                        {"type", std::string(type)},
                        {"v", version}};
  // Keys come out sorted at every level: the writer's objects are ordered maps.
  auto text = ovix::json::write(object, ovix::json::kLibrary);
  // The fault line keeps the number, so the client sees no gap.
  return text ? std::move(*text) : faultLine(seq);
}

// Example: held added {5}, removed {3}; incoming added {3}, removed {5, 8}. 5 came and went, 3
// went and came back, so the result is added [3], removed [8].
Event mergeWindows(const Event& held, const Event& incoming) {
  const std::set<int64_t> a0 = windowIds(held.data, "added");
  const std::set<int64_t> r0 = windowIds(held.data, "removed");
  const std::set<int64_t> a1 = windowIds(incoming.data, "added");
  const std::set<int64_t> r1 = windowIds(incoming.data, "removed");
  std::set<int64_t> added;
  std::set<int64_t> removed;
  for (const auto* from : {&a0, &a1}) {
    for (const int64_t id : *from) {
      if (!r1.contains(id)) added.insert(id);
    }
  }
  for (const auto* from : {&r0, &r1}) {
    for (const int64_t id : *from) {
      // Held additions cancel only incoming removals; a held removal is cancelled only by an
      // incoming addition.
      const bool addedBefore = from == &r1 && a0.contains(id);
      if (!addedBefore && !a1.contains(id)) removed.insert(id);
    }
  }
  // Sets iterate ascending, so both lists come out sorted.
  return Event{"windows", nlohmann::json{{"added", added}, {"removed", removed}}};
}

void Coalescer::add(Event event) {
  std::string key = keyOf(event, byKey_.size());
  const auto held = byKey_.find(key);
  // The first windows event is stored as it came; merging starts with the second.
  if (event.type == "windows" && held != byKey_.end()) {
    held->second = mergeWindows(held->second, event);
    return;
  }
  if (held == byKey_.end()) {
    // Copies the key before the next line moves it into the map.
    order_.push_back(key);
    byKey_.emplace(std::move(key), std::move(event));
  } else {
    held->second = std::move(event);
  }
}

std::vector<Event> Coalescer::flush() {
  std::vector<Event> events;
  events.reserve(order_.size());
  for (const auto& key : order_) events.push_back(std::move(byKey_.at(key)));
  order_.clear();
  byKey_.clear();
  return events;
}

int64_t Outbox::next() {
  seq_ = ovix::saturating_add(seq_, 1);
  return seq_;
}

void Outbox::enqueue(std::vector<std::string> lines, double now,
                     const std::function<std::string()>& hello) {
  pending_.insert(pending_.end(), std::make_move_iterator(lines.begin()),
                  std::make_move_iterator(lines.end()));
  if (pending_.size() <= capacity) return;
  overflows_ = ovix::saturating_add(overflows_, 1);
  // Counts old and new lines alike: 250 waiting plus 10 new gives 260.
  const auto dropped = static_cast<int64_t>(pending_.size());
  std::string overflow =
      line("overflow", ovix::saturating_add(seq_, 1), now, nlohmann::json{{"dropped", dropped}});
  // Advanced before `hello` runs, so a greeting that reads `seq()` finds its own number: from 40,
  // the overflow line is 41 and the greeting 42.
  seq_ = ovix::saturating_add(seq_, 2);
  std::string greeting = hello();
  pending_.clear();
  pending_.push_back(std::move(overflow));
  pending_.push_back(std::move(greeting));
}

std::vector<std::string> Outbox::drain() {
  std::vector<std::string> lines;
  lines.swap(pending_);
  return lines;
}

}  // namespace mox::EventStream
