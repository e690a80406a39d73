/*
 * Builds one JSON value from nlohmann's SAX events. Each arriving value asks slot_for_value for
 * its place: the root, a new array element, or the member that key has just prepared in
 * object_slot_. Opening a container also pushes it on stack_ and closing pops it, so the value is
 * complete once a root exists and the stack is empty. The two parse functions differ only in how
 * they treat a repeated key.
 */
#include "base/json_strict.h"

namespace ovix::json {

void StrictBuilder::reset() {
  root_ = nullptr;
  has_root_ = false;
  stack_.clear();
  object_slot_ = nullptr;
  repeated_.clear();
}

StrictBuilder::json* StrictBuilder::slot_for_value() {
  if (stack_.empty()) {
    if (has_root_) return nullptr;  // a second value after a complete one
    has_root_ = true;
    return &root_;
  }
  json* top = stack_.back();
  if (top->is_array()) {
    auto& items = top->get_ref<json::array_t&>();
    items.emplace_back();
    return &items.back();
  }
  json* slot = object_slot_;
  // One key serves one value: a second value without a new key finds null here and is refused.
  object_slot_ = nullptr;
  return slot;
}

bool StrictBuilder::open(json&& empty) {
  // The stack holds the containers already open, so with a limit of 2, [[1]] is accepted and
  // [[[1]]] stops at the third bracket.
  if (stack_.size() >= max_depth_) return false;
  json* slot = slot_for_value();
  if (slot == nullptr) return false;
  *slot = std::move(empty);
  // A map node or the last element of an array does not move while it is open: nothing is
  // added to its parent until it closes.
  stack_.push_back(slot);
  return true;
}

bool StrictBuilder::start_object(std::size_t) { return open(json::object()); }

bool StrictBuilder::start_array(std::size_t) { return open(json::array()); }

bool StrictBuilder::key(json::string_t& k) {
  if (stack_.empty() || !stack_.back()->is_object()) return false;
  auto& members = stack_.back()->get_ref<json::object_t&>();
  auto [it, inserted] = members.try_emplace(std::move(k));
  if (!inserted) {
    if (duplicates_ == DuplicateKeys::refuse) return false;
    if (duplicates_ == DuplicateKeys::note &&
        (repeated_.empty() || repeated_.back() != &members)) {
      repeated_.push_back(&members);
    }
    it->second = nullptr;
  }
  object_slot_ = &it->second;
  return true;
}

bool StrictBuilder::close() {
  if (stack_.empty()) return false;
  stack_.pop_back();
  return true;
}

namespace {

std::optional<nlohmann::json> parse_with(std::string_view text, std::size_t max_depth,
                                         DuplicateKeys duplicates) {
  StrictBuilder builder(max_depth, duplicates);
  const bool ok = sax_read(text, builder);
  if (!ok || !builder.complete()) return std::nullopt;
  return builder.take();
}

}  // namespace

std::optional<nlohmann::json> parse_strict(std::string_view text, std::size_t max_depth) {
  return parse_with(text, max_depth, DuplicateKeys::refuse);
}

std::optional<nlohmann::json> parse_last_wins(std::string_view text, std::size_t max_depth) {
  return parse_with(text, max_depth, DuplicateKeys::last_wins);
}

}  // namespace ovix::json
