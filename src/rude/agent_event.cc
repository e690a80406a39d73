/*
 * Turns agent events into JSON lines and back. A writer fills one LineMap: put_record lays down
 * the envelope and the tag, std::visit picks the put of the event's variant, and the caller closes
 * the line. A reader runs the other way: LineSax flattens the line into fields, read_event_line
 * sets the envelope apart and looks the tag up in kTags, and the entry of kReaders at the same
 * index runs that variant's take through a FieldReader. The variant's index in AgentEvent ties
 * both tables together. The fields and the noted object addresses belong to the LineSax, so it
 * must outlive the reading.
 */
#include "rude/agent_event.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/json_strict.h"

namespace ovix {

using Json = nlohmann::json;

namespace {

// One top-level key of a line and its value, in the order of the line.
using Field = std::pair<std::string, Json>;

// Whose keys a field's reader reads: a repeated key is refused there, and only there.
enum class Keys {
  value,  // the value's own, when it is an object (a record, a word in its object form)
  items,  // each item's, for an array of records
  none,   // nobody's: the value is passed on whole (a tool's arguments, a provider's extras)
};

// Offers a variant the top-level fields of a line. Each call reads one key by the rule of its
// absent column: req (missing fails), empty (missing leaves the field empty; null fails) or
// opt (missing or null reads as absent). The first refusal sticks and the variant is dropped.
class FieldReader {
 public:
  // Keeps references only: the fields and the noted addresses must stay in place, and the fields
  // must not be copied, while a variant is read.
  FieldReader(std::vector<Field>& fields, const std::vector<const Json::object_t*>& repeated)
      : fields_(fields), repeated_(repeated) {}
  bool ok() const { return ok_; }

  template <typename T, typename Read>
  void req(std::string_view key, T& out, Read read, Keys keys = Keys::value) {
    if (!ok_) return;
    Json* v = find(key);
    // The order matters: a missing key stops before the pointer is followed, and the keys are
    // checked before the read, which gets a mutable value and may move it away, as read_any does.
    ok_ = v != nullptr && keys_unique(*v, keys) && read(*v, out);
  }

  template <typename T, typename Read>
  void empty(std::string_view key, T& out, Read read, Keys keys = Keys::value) {
    if (!ok_) return;
    // A missing key is no refusal: ok_ stays true and out keeps what it held, the default of the
    // fresh variant that read_variant made.
    if (Json* v = find(key)) ok_ = keys_unique(*v, keys) && read(*v, out);
  }

  template <typename T, typename Read>
  void opt(std::string_view key, std::optional<T>& out, Read read, Keys keys = Keys::value) {
    if (!ok_) return;
    Json* v = find(key);
    // Null is caught before the read function sees it, so that function need not know about
    // absence. Any other value it cannot read still drops the whole variant.
    if (v == nullptr || v->is_null()) {
      out.reset();
      return;
    }
    // The value is read aside and moved in only on success, so a refused field never leaves an
    // engaged optional with half a value in it.
    T value{};
    ok_ = keys_unique(*v, keys) && read(*v, value);
    if (ok_) out = std::move(value);
  }

 private:
  // Top-level keys are unique by the time a variant reads them.
  Json* find(std::string_view key) {
    // A linear search in line order. The pointer stays good because the line has been parsed in
    // full by now and the vector no longer grows.
    for (auto& [k, v] : fields_) {
      if (k == key) return &v;
    }
    return nullptr;
  }

  // Tells a noted object by its address, not by its contents. This works because a Json is moved
  // from the builder into the field, and a move hands over the same heap object; a copy would have
  // a new address and its repeated key would go unseen.
  bool repeated(const Json& v) const {
    return v.is_object() && std::find(repeated_.begin(), repeated_.end(),
                                      &v.get_ref<const Json::object_t&>()) != repeated_.end();
  }

  // Looks one level deep only. With Keys::value a field {"a":1,"a":2} is refused, while
  // {"b":{"a":1,"a":2}} passes this check, since the object noted there is the inner one. A line
  // without any noted object, the common case, returns at once.
  bool keys_unique(const Json& v, Keys keys) const {
    if (repeated_.empty() || keys == Keys::none) return true;
    if (keys == Keys::value) return !repeated(v);
    // A value of the wrong shape is not judged here; the read function that follows decides on it.
    if (!v.is_array()) return true;
    const auto& items = v.get_ref<const Json::array_t&>();
    return std::none_of(items.begin(), items.end(), [this](const Json& i) { return repeated(i); });
  }

  std::vector<Field>& fields_;
  const std::vector<const Json::object_t*>& repeated_;
  bool ok_ = true;
};

// Takes any value whole and cannot fail. It moves the value out of the field, so a key read this
// way can be read only once.
bool read_any(Json& v, Json& out) {
  out = std::move(v);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The variants' fields: put writes them, take reads them. Which optional fields are left out
// and which are written as null is fixed per field, and peers rely on it.

using namespace agent;

// What is left out here must be readable as missing in take: an empty sorl_version is not written,
// and r.empty gives it back as empty. cwd is written even when empty, though take also accepts a
// line without it.
void put(const SessionStart& e, LineMap& m) {
  map_put_str(m, "cwd", e.cwd);
  if (e.parent_session_id) map_put_str(m, "parent_session_id", *e.parent_session_id);
  if (!e.sorl_version.empty()) map_put_str(m, "sorl_version", e.sorl_version);
  if (e.stale_against) map_put_str(m, "stale_against", *e.stale_against);
  if (e.tier) map_put_str(m, "tier", *e.tier);
}
void take(SessionStart& e, FieldReader& r) {
  r.empty("cwd", e.cwd, read_text);
  r.opt("parent_session_id", e.parent_session_id, read_text);
  r.empty("sorl_version", e.sorl_version, read_text);
  r.opt("stale_against", e.stale_against, read_text);
  r.opt("tier", e.tier, read_text);
}

void put(const UserMessage& e, LineMap& m) { map_put_str(m, "content", e.content); }
void take(UserMessage& e, FieldReader& r) { r.req("content", e.content, read_text); }

void put(const ScopeProposed& e, LineMap& m) { map_put_array(m, "surface", e.surface); }
void take(ScopeProposed& e, FieldReader& r) { r.req("surface", e.surface, read_texts); }

void put(const ScopeApproved& e, LineMap& m) { map_put_str(m, "by", e.by); }
void take(ScopeApproved& e, FieldReader& r) { r.req("by", e.by, read_text); }

void put(const ScopeDenied& e, LineMap& m) {
  map_put_str(m, "by", e.by);
  map_put_str(m, "reason", e.reason);
}
void take(ScopeDenied& e, FieldReader& r) {
  r.req("by", e.by, read_text);
  r.req("reason", e.reason, read_text);
}

void put(const AssistantText& e, LineMap& m) { map_put_str(m, "delta", e.delta); }
void take(AssistantText& e, FieldReader& r) { r.req("delta", e.delta, read_text); }

void put(const AssistantThinking& e, LineMap& m) { map_put_str(m, "delta", e.delta); }
void take(AssistantThinking& e, FieldReader& r) { r.req("delta", e.delta, read_text); }

void put(const ContextTruncated& e, LineMap& m) {
  map_put_u64(m, "processed", e.processed);
  map_put_u64(m, "previous", e.previous);
}
void take(ContextTruncated& e, FieldReader& r) {
  r.req("processed", e.processed, read_u64);
  r.req("previous", e.previous, read_u64);
}

void put(const ToolResultDropped& e, LineMap& m) {
  map_put_u64(m, "appended_chars", e.appended_chars);
  map_put_u64(m, "volume_before", e.volume_before);
  map_put_u64(m, "volume_after", e.volume_after);
}
void take(ToolResultDropped& e, FieldReader& r) {
  r.req("appended_chars", e.appended_chars, read_u64);
  r.req("volume_before", e.volume_before, read_u64);
  r.req("volume_after", e.volume_after, read_u64);
}

void put(const StructuredOutput& e, LineMap& m) { map_put_str(m, "json", e.json); }
void take(StructuredOutput& e, FieldReader& r) { r.req("json", e.json, read_text); }

void put(const SpendNotice& e, LineMap& m) {
  map_put_opt_f64(m, "session_usd", e.session_usd);  // null when not finite
  // No guard here, unlike cost_usd in TurnComplete: the key is handed to the map even when there
  // is no limit. Reading takes a missing key and null alike.
  map_put_opt_f64(m, "limit_usd", e.limit_usd);
  map_put_bool(m, "limit_reached", e.limit_reached);
}
void take(SpendNotice& e, FieldReader& r) {
  r.req("session_usd", e.session_usd, read_f64);
  r.opt("limit_usd", e.limit_usd, read_f64);
  r.req("limit_reached", e.limit_reached, read_bool);
}

void put(const ContextNotice& e, LineMap& m) {
  map_put_u8(m, "percent", e.percent);
  map_put_u8(m, "threshold", e.threshold);
}
void take(ContextNotice& e, FieldReader& r) {
  r.req("percent", e.percent, read_u8);
  r.req("threshold", e.threshold, read_u8);
}

void put(const SandboxEvent& e, LineMap& m) {
  map_put_str(m, "kind", e.kind);
  map_put_str(m, "detail", e.detail);
}
void take(SandboxEvent& e, FieldReader& r) {
  r.req("kind", e.kind, read_text);
  r.req("detail", e.detail, read_text);
}

void put(const SandboxPosture& e, LineMap& m) {
  map_put_str(m, "impl", e.impl);
  map_put_bool(m, "enforcing", e.enforcing);
  map_put_str(m, "egress", e.egress);
  map_put_str(m, "write_scope", e.write_scope);
  map_put_array(m, "allow_hosts", e.allow_hosts);
  map_put_array(m, "seed_hosts", e.seed_hosts);
  map_put_usize(m, "configured_host_count", e.configured_host_count);
  map_put_array(m, "allow_writes", e.allow_writes);
  if (e.floor) map_put_str(m, "floor", *e.floor);
  map_put_bool(m, "floor_met", e.floor_met);
  if (e.refusal) map_put_str(m, "refusal", *e.refusal);
  // The only list here that is dropped when empty, matched by r.empty in take. The other lists are
  // written even when empty, because take requires their keys.
  if (!e.skipped_unconfined.empty()) map_put_array(m, "skipped_unconfined", e.skipped_unconfined);
  map_put_str(m, "sessions_root", e.sessions_root);
}
void take(SandboxPosture& e, FieldReader& r) {
  r.req("impl", e.impl, read_text);
  r.req("enforcing", e.enforcing, read_bool);
  r.req("egress", e.egress, read_text);
  r.req("write_scope", e.write_scope, read_text);
  r.req("allow_hosts", e.allow_hosts, read_texts);
  r.req("seed_hosts", e.seed_hosts, read_texts);
  r.req("configured_host_count", e.configured_host_count, read_u64);
  r.req("allow_writes", e.allow_writes, read_texts);
  r.opt("floor", e.floor, read_text);
  r.req("floor_met", e.floor_met, read_bool);
  r.opt("refusal", e.refusal, read_text);
  r.empty("skipped_unconfined", e.skipped_unconfined, read_texts);
  r.req("sessions_root", e.sessions_root, read_text);
}

void put(const ToolCallProposed& e, LineMap& m) {
  map_put_call(m, "call", e.call);
  map_put_bool(m, "in_scope", e.in_scope);
  // The helper is given no key, while take asks for "tier" by name: the two have to agree. The
  // same holds for map_put_id with "id" and map_put_stop with "stop".
  map_put_tier(m, e.tier);
  if (e.provider_extra) map_put_provider_extra(m, *e.provider_extra);
}
void take(ToolCallProposed& e, FieldReader& r) {
  r.req("call", e.call, read_tool_call);
  r.req("in_scope", e.in_scope, read_bool);
  r.req("tier", e.tier, read_tier);
  // Keys::none lets an object with a repeated key through: {"a":1,"a":2} arrives as {"a":2}, as
  // the builder keeps the last value. A null is caught by opt first and reads as no extra at all.
  r.opt("provider_extra", e.provider_extra, read_any, Keys::none);
}

void put(const ToolCallApproved& e, LineMap& m) { map_put_id(m, e.id); }
void take(ToolCallApproved& e, FieldReader& r) { r.req("id", e.id, read_text); }

void put(const ToolCallDenied& e, LineMap& m) {
  map_put_id(m, e.id);
  map_put_str(m, "reason", e.reason);
}
void take(ToolCallDenied& e, FieldReader& r) {
  r.req("id", e.id, read_text);
  r.req("reason", e.reason, read_text);
}

void put(const ToolResult& e, LineMap& m) {
  map_put_id(m, e.id);
  map_put_str(m, "tool", e.tool);
  map_put_output(m, "output", e.output);
  map_put_u64(m, "duration_ms", e.duration_ms);
}
void take(ToolResult& e, FieldReader& r) {
  r.req("id", e.id, read_text);
  // Always written, yet not required: a result line without the tool's name is still read, with an
  // empty name.
  r.empty("tool", e.tool, read_text);
  r.req("output", e.output, read_tool_output);
  r.req("duration_ms", e.duration_ms, read_u64);
}

void put(const PermissionPrompt& e, LineMap& m) {
  map_put_id(m, e.id);
  map_put_str(m, "proposed_pattern", e.proposed_pattern);
}
void take(PermissionPrompt& e, FieldReader& r) {
  r.req("id", e.id, read_text);
  r.req("proposed_pattern", e.proposed_pattern, read_text);
}

void put(const PermissionPromptResponse& e, LineMap& m) {
  map_put_id(m, e.id);
  map_put_str(m, "response", e.response);
  // Handed over without a guard, so the map decides how an absent pattern looks; opt in take
  // accepts either a missing key or null.
  map_put_opt_str(m, "pattern", e.pattern);
}
void take(PermissionPromptResponse& e, FieldReader& r) {
  r.req("id", e.id, read_text);
  r.req("response", e.response, read_text);
  r.opt("pattern", e.pattern, read_text);
}

void put(const TurnComplete& e, LineMap& m) {
  map_put_stop(m, e.stop);
  map_put_usage(m, "usage", e.usage);
  map_put_str(m, "model", e.model);
  map_put_str(m, "provider", e.provider);
  if (e.model_requested) map_put_str(m, "model_requested", *e.model_requested);
  // Tested here although the helper takes an optional: an unknown cost leaves the key out of the
  // line altogether.
  if (e.cost_usd) map_put_opt_f64(m, "cost_usd", e.cost_usd);
  if (e.cost_basis) map_put_str(m, "cost_basis", *e.cost_basis);
  if (e.auth) map_put_str(m, "auth", *e.auth);
  if (e.context_window) map_put_context_window(m, *e.context_window);
}
void take(TurnComplete& e, FieldReader& r) {
  r.req("stop", e.stop, read_stop);
  r.req("usage", e.usage, read_usage);
  // model and provider may be missing from a line and then read as empty, but null is refused; the
  // optional fields below accept both.
  r.empty("model", e.model, read_text);
  r.empty("provider", e.provider, read_text);
  r.opt("model_requested", e.model_requested, read_text);
  r.opt("cost_usd", e.cost_usd, read_f64);
  r.opt("cost_basis", e.cost_basis, read_text);
  r.opt("auth", e.auth, read_text);
  r.opt("context_window", e.context_window, read_u64);
}

void put(const SessionEnd& e, LineMap& m) {
  map_put_stop(m, e.stop);
  map_put_u32(m, "total_turns", e.total_turns);
  map_put_usage(m, "total_usage", e.total_usage);
}
void take(SessionEnd& e, FieldReader& r) {
  r.req("stop", e.stop, read_stop);
  r.req("total_turns", e.total_turns, read_u32);
  r.req("total_usage", e.total_usage, read_usage);
}

void put(const BudgetExhausted& e, LineMap& m) {
  map_put_str(m, "reason", e.reason);
  map_put_u32(m, "turns", e.turns);
  map_put_u64(m, "elapsed_ms", e.elapsed_ms);
}
void take(BudgetExhausted& e, FieldReader& r) {
  r.req("reason", e.reason, read_text);
  r.req("turns", e.turns, read_u32);
  r.req("elapsed_ms", e.elapsed_ms, read_u64);
}

void put(const DelegateDecision& e, LineMap& m) {
  map_put_id(m, e.id);
  map_put_str(m, "kind", e.kind);
  map_put_bool(m, "allow", e.allow);
  map_put_str(m, "reason", e.reason);
  map_put_str(m, "sent", e.sent);
}
void take(DelegateDecision& e, FieldReader& r) {
  r.req("id", e.id, read_text);
  r.req("kind", e.kind, read_text);
  r.req("allow", e.allow, read_bool);
  r.req("reason", e.reason, read_text);
  r.req("sent", e.sent, read_text);
}

void put(const TierRouted& e, LineMap& m) {
  map_put_str(m, "tier", e.tier);
  map_put_str(m, "provider", e.provider);
  map_put_str(m, "model", e.model);
  if (e.effort) map_put_str(m, "effort", *e.effort);
  map_put_str(m, "lane", e.lane);
  map_put_bool(m, "metered", e.metered);
  map_put_usize(m, "candidate_index", e.candidate_index);
  if (!e.skipped.empty()) map_put_skips(m, "skipped", e.skipped);
}
void take(TierRouted& e, FieldReader& r) {
  r.req("tier", e.tier, read_text);
  r.req("provider", e.provider, read_text);
  r.req("model", e.model, read_text);
  r.opt("effort", e.effort, read_text);
  r.req("lane", e.lane, read_text);
  r.req("metered", e.metered, read_bool);
  r.req("candidate_index", e.candidate_index, read_u64);
  // Keys::items, because the records sit inside an array: a repeated key in one skipped entry
  // refuses the whole event. Under Keys::value an array would pass unchecked.
  r.empty("skipped", e.skipped, read_tier_skips, Keys::items);
}

void put(const Error& e, LineMap& m) { map_put_str(m, "message", e.message); }
void take(Error& e, FieldReader& r) { r.req("message", e.message, read_text); }

// ---------------------------------------------------------------------------------------------
// Tables indexed by variant

template <std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> make_tags(std::index_sequence<I...>) {
  // Expands in the order of the variant's alternatives, so kTags[i] is the tag of alternative i.
  // Reordering AgentEvent reorders this table and kReaders together.
  return {std::variant_alternative_t<I, AgentEvent>::kType...};
}
constexpr auto kTags = make_tags(std::make_index_sequence<kEventVariants>{});

using ReadVariant = bool (*)(FieldReader&, AgentEvent&);

// Reads into a local variant and moves it into out only when no field was refused, so out is left
// as it was on failure. emplace goes by index, the same one that chose this function.
template <std::size_t I>
bool read_variant(FieldReader& r, AgentEvent& out) {
  std::variant_alternative_t<I, AgentEvent> e;
  take(e, r);
  if (!r.ok()) return false;
  out.emplace<I>(std::move(e));
  return true;
}

template <std::size_t... I>
constexpr std::array<ReadVariant, sizeof...(I)> make_readers(std::index_sequence<I...>) {
  // One function for each index. Each instantiates take for its alternative, so an alternative
  // covered by the table without a take does not compile.
  return {&read_variant<I>...};
}
constexpr auto kReaders = make_readers(std::make_index_sequence<kEventVariants>{});

// ---------------------------------------------------------------------------------------------
// The line's top level, read by SAX: the members of the one object are kept flat and in order,
// so a key given twice is still there to be seen; nested values are built by the strict
// builder, which keeps the last value of a repeated key inside them and notes the object, so
// that the fields' readers refuse it only where they read the keys themselves.
class LineSax {
 public:
  // Room for 16 fields saves regrowing on ordinary lines; it is no limit.
  LineSax() { fields_.reserve(16); }

  bool complete() const { return state_ == State::Done; }
  std::vector<Field>& fields() { return fields_; }
  const std::vector<const Json::object_t*>& repeated() const { return repeated_; }

  // While a nested value is open every event goes to the builder; otherwise the value belongs to
  // the last top-level key. Returning false from any of these callbacks stops the parse.
  bool null() { return nested_ ? builder_.null() : scalar(nullptr); }
  bool boolean(bool b) { return nested_ ? builder_.boolean(b) : scalar(b); }
  bool number_integer(Json::number_integer_t n) {
    return nested_ ? builder_.number_integer(n) : scalar(n);
  }
  bool number_unsigned(Json::number_unsigned_t n) {
    return nested_ ? builder_.number_unsigned(n) : scalar(n);
  }
  // The number's source text is of use to the builder only; a top-level float is kept as the
  // parsed number.
  bool number_float(Json::number_float_t n, const Json::string_t& text) {
    return nested_ ? builder_.number_float(n, text) : scalar(n);
  }
  bool string(Json::string_t& s) { return nested_ ? builder_.string(s) : scalar(std::move(s)); }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t n) {
    if (nested_) return builder_.start_object(n);
    // The first brace opens the line's own object and is not passed to the builder. Any later one
    // starts a nested value, which begin_nested allows only right after a top-level key.
    if (state_ == State::Start) {
      state_ = State::Key;
      return true;
    }
    return begin_nested() && builder_.start_object(n);
  }
  bool start_array(std::size_t n) {
    if (nested_) return builder_.start_array(n);
    return begin_nested() && builder_.start_array(n);  // a root array is not an event
  }
  bool key(Json::string_t& k) {
    if (nested_) return builder_.key(k);
    if (state_ != State::Key) return false;
    // The null is a placeholder: scalar or end_nested fills it through fields_.back(), so no other
    // field may be added before the value has arrived. No search for an earlier equal key is made;
    // that is left to read_event_line.
    fields_.emplace_back(std::move(k), nullptr);
    state_ = State::Value;
    return true;
  }
  bool end_object() {
    // The builder must see the closing brace before end_nested asks whether it is complete.
    // Without a nested value this is the end of the line's object, refused if a key still waits
    // for its value.
    if (nested_) return builder_.end_object() && end_nested();
    if (state_ != State::Key) return false;
    state_ = State::Done;
    return true;
  }
  // An array closing outside a nested value has no meaning here, as the top level is an object.
  bool end_array() { return nested_ && builder_.end_array() && end_nested(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // For {"a":1,"b":[2]} the states run Start, Key at the brace, Value after "a", Key after 1,
  // Value after "b" and throughout the array, Key at its end, Done at the last brace. Key
  // therefore means that either a key or the closing brace may come.
  enum class State { Start, Key, Value, Done };

  template <typename V>
  bool scalar(V&& v) {
    if (state_ != State::Value) return false;
    fields_.back().second = std::forward<V>(v);
    state_ = State::Key;
    return true;
  }
  bool begin_nested() {
    if (state_ != State::Value) return false;
    nested_ = true;
    // One builder serves all nested values in turn, so what the last one left must be cleared
    // before the new value's opening event reaches it.
    builder_.reset();
    return true;
  }
  bool end_nested() {
    // Closing an inner level is not the end: in "a":[{"b":1}] the brace leaves the builder
    // incomplete and parsing goes on, and only the bracket completes the value. The noted
    // addresses are copied out now because the next begin_nested resets the builder, and the value
    // is moved so that they still point at its objects.
    if (builder_.complete()) {
      const auto& noted = builder_.repeated();
      repeated_.insert(repeated_.end(), noted.begin(), noted.end());
      fields_.back().second = builder_.take();
      nested_ = false;
      state_ = State::Key;
    }
    return true;
  }

  std::vector<Field> fields_;
  State state_ = State::Start;
  bool nested_ = false;
  // The line's object is one level.
  json::StrictBuilder builder_{json::kMaxDepth - 1, json::DuplicateKeys::note};
  // Gathered over all nested values of the line. The addresses survive growth of fields_, since
  // moving a Json does not move its heap object.
  std::vector<const Json::object_t*> repeated_;
};

// Up to 16 keys are compared pair by pair, at most 120 comparisons and no allocation. Longer lists
// are sorted in a copy, which brings equal keys side by side. An empty list has no repeat.
bool has_repeated_key(const std::vector<std::string_view>& keys) {
  if (keys.size() <= 16) {
    for (std::size_t i = 1; i < keys.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (keys[i] == keys[j]) return true;
      }
    }
    return false;
  }
  std::vector<std::string_view> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

}  // namespace

std::string_view event_type(const AgentEvent& event) { return kTags[event.index()]; }

// Exact comparison with each tag; an unknown tag gives nothing, and read_event_line then refuses
// the line.
std::optional<std::size_t> event_index(std::string_view tag) {
  for (std::size_t i = 0; i < kTags.size(); ++i) {
    if (kTags[i] == tag) return i;
  }
  return std::nullopt;
}

RecordEntry event_base(std::string session_id, std::optional<std::string> ts, AgentEvent event,
                       const WallClock& clock) {
  RecordEntry r;
  r.v = 2;
  // A given time stamp is used as it stands, without a check of its form; the clock is asked only
  // when there is none.
  r.ts = ts ? std::move(*ts) : stamp_now(clock);
  r.session_id = std::move(session_id);
  r.event = std::move(event);
  return r;
}

void put_record(LineMap& m, const RecordEntry& record) {
  map_put_u32(m, "v", record.v);
  map_put_str(m, "ts", record.ts);
  map_put_str(m, "session_id", record.session_id);
  map_put_type(m, event_type(record.event));
  // The visit is compiled for every alternative of AgentEvent, so a new one needs its put before
  // this builds.
  std::visit([&m](const auto& e) { put(e, m); }, record.event);
}

// Built in a map of its own and then set under "pending", so its "kind" cannot clash with an
// event's field of that name. Empty options and null suggestions are left out, while answers is
// written even when empty.
void put_pending(LineMap& m, const PendingPrompt& pending) {
  LineMap p;
  map_put_str(p, "kind", word(pending.kind));
  map_put_str(p, "request_id", pending.request_id);
  map_put_array(p, "answers", pending.answers);
  if (!pending.options.empty()) map_put_array(p, "options", pending.options);
  if (!pending.suggestions.is_null()) map_put_value(p, "suggestions", pending.suggestions);
  map_put_map(m, "pending", p);
}

std::optional<std::string> write_event_line(const RecordEntry& record) {
  LineMap m;
  put_record(m, record);
  return m.finish();
}

// The lane's keys come after a complete record. read_event_line still accepts such a line: no
// variant asks for source, pending or seq, and unknown keys are ignored as long as they are not
// repeated.
std::optional<std::string> write_lane_line(const LaneEvent& event, std::uint64_t seq) {
  LineMap m;
  put_record(m, event.record);
  map_put_str(m, "source", word(event.source));
  if (event.pending) put_pending(m, *event.pending);
  map_put_u64(m, "seq", seq);
  return m.finish();
}

std::optional<ReadLine> read_event_line(std::string_view line) {
  LineSax sax;
  const bool parsed = json::sax_read(line, sax);
  // Both are asked: the parse must succeed and the one top-level object must have been closed.
  if (!parsed || !sax.complete()) return std::nullopt;
  std::vector<Field>& fields = sax.fields();

  // The envelope keys only decide whether the line is a full record; every other key, the tag
  // included, must be unique.
  Json* v = nullptr;
  Json* ts = nullptr;
  Json* session_id = nullptr;
  int v_count = 0, ts_count = 0, session_id_count = 0;
  const Json* type = nullptr;
  std::vector<std::string_view> keys;
  keys.reserve(fields.size());
  // The pointers and the key views taken here refer into fields, which must not change size until
  // the end of the function. For a repeated envelope key the last value is remembered, but its
  // count then rules out a full record.
  for (auto& [key, value] : fields) {
    if (key == "v") {
      v = &value;
      ++v_count;
    } else if (key == "ts") {
      ts = &value;
      ++ts_count;
    } else if (key == "session_id") {
      session_id = &value;
      ++session_id_count;
    } else {
      if (key == "type") type = &value;
      keys.push_back(key);
    }
  }
  // An event cannot be chosen without one readable tag. A second "type" is caught as a repeated
  // key, and so is a repeat of a key that no variant knows.
  if (type == nullptr || !type->is_string() || has_repeated_key(keys)) return std::nullopt;
  const auto index = event_index(type->get_ref<const std::string&>());
  if (!index) return std::nullopt;

  ReadLine out;
  FieldReader reader(fields, sax.repeated());
  // The reader may move values out of the fields. The envelope values read below are untouched, as
  // no take asks for v, ts or session_id.
  if (!kReaders[*index](reader, out.event)) return std::nullopt;

  std::uint32_t version = 0;
  std::string ts_text, session_text;
  // v must be there exactly once, and the count is tested before the pointer is followed; ts and
  // session_id may be missing but not repeated or unreadable. So an event with "v":2 alone is a
  // full record with empty texts, and one with two "ts" keys is still returned, but not as a full
  // record. The version's value is not compared with anything.
  out.full_record = v_count == 1 && read_u32(*v, version) && ts_count <= 1 &&
                    session_id_count <= 1 && (ts == nullptr || read_text(*ts, ts_text)) &&
                    (session_id == nullptr || read_text(*session_id, session_text));
  // The envelope is copied over all or nothing: when one part fails, the parts that did read stay
  // in the locals and out shows none of them.
  if (out.full_record) {
    out.v = version;
    out.ts = std::move(ts_text);
    out.session_id = std::move(session_text);
  }
  return out;
}

}  // namespace ovix
