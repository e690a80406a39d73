// A strict JSON reader over nlohmann's SAX interface. nlohmann's own DOM parse keeps the last of
// two equal keys without a word, and a reader that must refuse such a text cannot see it there;
// this one refuses it while the value is built. It also refuses values nested deeper than a
// limit, because every writer and comparer of a value walks it recursively, and two texts that
// nlohmann reads although they are not JSON (see misread_by_nlohmann).
//
// Other JSON rules are nlohmann's: UTF-8 only, no comments, nothing but whitespace (space, tab,
// line feed, carriage return) around the one value, and a number too large for a double refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovix::json {

// Containers nested deeper than this are refused.
inline constexpr std::size_t kMaxDepth = 128;

// What a key given twice in one object does: fails the text (where a repeated key is an error),
// replaces the earlier value (frames and marks, whose readers let the last value count), or
// replaces it and notes the object (repeated()), for a reader that refuses a repeated key only
// in the objects whose keys it reads itself and passes other values on whole.
enum class DuplicateKeys { refuse, last_wins, note };

// A handler for nlohmann::json::sax_parse that builds one value. A caller that reads part of a
// text itself can hand the events of one nested value to it and take the value once complete().
class StrictBuilder {
 public:
  using json = nlohmann::json;

  explicit StrictBuilder(std::size_t max_depth = kMaxDepth,
                         DuplicateKeys duplicates = DuplicateKeys::refuse)
      : max_depth_(max_depth), duplicates_(duplicates) {}

  // Forgets any value and any note, ready for the next.
  void reset();
  // True once one whole value has been built.
  bool complete() const { return has_root_ && stack_.empty(); }
  // The value built; valid once complete(). Its objects stay where they are, so what
  // repeated() points to stays valid as long as the value is not copied.
  json take() { return std::move(root_); }
  // With DuplicateKeys::note: the objects of the value built that had a key given twice.
  const std::vector<const json::object_t*>& repeated() const { return repeated_; }

  // The SAX interface. A false return stops the parse.
  bool null() { return put(nullptr); }
  bool boolean(bool b) { return put(b); }
  bool number_integer(json::number_integer_t n) { return put(n); }
  bool number_unsigned(json::number_unsigned_t n) { return put(n); }
  bool number_float(json::number_float_t n, const json::string_t&) { return put(n); }
  bool string(json::string_t& s) { return put(std::move(s)); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t);
  bool key(json::string_t& k);
  bool end_object() { return close(); }
  bool start_array(std::size_t);
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  template <typename V>
  bool put(V&& v) {
    json* slot = slot_for_value();
    if (slot == nullptr) return false;
    *slot = std::forward<V>(v);
    return true;
  }
  json* slot_for_value();
  bool open(json&& empty);
  bool close();

  std::size_t max_depth_;
  DuplicateKeys duplicates_;
  json root_;
  bool has_root_ = false;
  std::vector<json*> stack_;     // the open containers, outermost first
  json* object_slot_ = nullptr;  // where the value after a key goes
  std::vector<const json::object_t*> repeated_;
};

// True for a text that nlohmann's reader would take although it is not JSON: one that starts
// with a UTF-8 byte-order mark (skipped there) or holds a NUL byte (taken there as the end of
// the input, so "{}\0junk" would read as "{}"). A NUL is never JSON: raw inside a string it is a
// control character, and outside one it is not whitespace.
inline bool misread_by_nlohmann(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos;
}

// Runs nlohmann's SAX reading of `text` into `handler` (nlohmann's SAX interface), after refusing
// the texts that misread_by_nlohmann names. True when the whole text was read and the handler
// accepted every event.
template <typename Handler>
bool sax_read(std::string_view text, Handler& handler) {
  if (misread_by_nlohmann(text)) return false;
  try {
    return nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &handler);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// The one JSON value of `text`, or nothing when it is not JSON, names a key twice in an object,
// nests deeper than `max_depth` or has anything but whitespace around the value.
std::optional<nlohmann::json> parse_strict(std::string_view text,
                                           std::size_t max_depth = kMaxDepth);

// The same, except that a key given twice keeps its last value.
std::optional<nlohmann::json> parse_last_wins(std::string_view text,
                                              std::size_t max_depth = kMaxDepth);

}  // namespace ovix::json
