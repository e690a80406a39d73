/*
 * Turns values into the text of an event line and turns parsed JSON back into values. On the way
 * out, put operations render each value into a `LineMap`, which keeps its keys sorted as they
 * arrive; nested records are built in a map of their own, then copied into the outer one, and a
 * path that can't be written fails both. On the way in, readers check the JSON type and range
 * first and report false on a mismatch, moving texts out of the parsed value instead of copying
 * them. Words, tool risk and time stamps are small lookups and calculations both sides can use
 * without shared state.
 */
#include "rude/agent_records.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "base/json_writer.h"
#include "base/utf8.h"

namespace ovix {

using Json = nlohmann::json;

// ---------------------------------------------------------------------------------------------
// Words

namespace {

// The position of the match is cast straight to the enumerator, so each word list must keep the
// order of its enumeration. Reordering one without the other would change meanings without a
// compile error. For instance, "tool_use" stands at index 2 and gives StopReason::ToolUse.
template <typename E, std::size_t N>
std::optional<E> from_word(const std::array<std::string_view, N>& words, std::string_view w) {
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == w) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace

// The four `word` overloads index their list without a range check, so the argument must be a
// declared enumerator. A new enumerator needs its word added at the same position.
std::string_view word(StopReason r) { return kStopReasonWords[static_cast<std::size_t>(r)]; }
std::string_view word(ToolRisk r) { return kToolRiskWords[static_cast<std::size_t>(r)]; }
std::string_view word(Vendor v) { return kVendorWords[static_cast<std::size_t>(v)]; }
std::string_view word(PromptKind k) { return kPromptKindWords[static_cast<std::size_t>(k)]; }

std::optional<StopReason> stop_reason_from_word(std::string_view w) {
  return from_word<StopReason>(kStopReasonWords, w);
}
std::optional<ToolRisk> tool_risk_from_word(std::string_view w) {
  return from_word<ToolRisk>(kToolRiskWords, w);
}
std::optional<Vendor> parse_vendor(std::string_view w) {
  return from_word<Vendor>(kVendorWords, w);
}

// Names are compared byte for byte, which is why both "Write" and "write" are listed. A name in
// none of the lists, such as "bash" in lower case, falls through to Safe.
ToolRisk tool_risk(std::string_view name) {
  static constexpr std::string_view kShell[] = {"Bash", "REPL", "PowerShell", "commandExecution",
                                                "run_terminal_command"};
  static constexpr std::string_view kWrite[] = {"Edit",       "Write",        "write",
                                                "MultiEdit",  "fileChange",   "NotebookEdit",
                                                "search_replace"};
  static constexpr std::string_view kNet[] = {"WebFetch", "WebSearch", "web_fetch", "web_search"};
  auto in = [name](const auto& names) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
  };
  if (in(kShell)) return ToolRisk::Shell;
  if (in(kWrite)) return ToolRisk::ProjectWrite;
  if (in(kNet)) return ToolRisk::Net;
  return ToolRisk::Safe;
}

// ---------------------------------------------------------------------------------------------
// Time stamps

WallTime system_wall_time() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

std::string iso_millis(std::int64_t seconds, std::uint32_t millis) {
  // Example: 10 seconds and 1500 millis become 11 seconds and 500. The limit is tested by
  // subtracting the carry from the maximum, because adding first could overflow the signed count.
  if (millis > 999) {
    const std::int64_t carry = millis / 1000;
    if (seconds <= std::numeric_limits<std::int64_t>::max() - carry) {
      seconds += carry;
      millis %= 1000;
    } else {
      millis = 999;  // the last millisecond that has a text
    }
  }
  // Floor division by way of the remainder: seconds - days * 86400 would overflow for the
  // lowest second counts, whose floored day times 86400 lies below the 64-bit range.
  std::int64_t days = seconds / 86400;
  // C++ division truncates towards zero, so a negative remainder is moved up by one day and the
  // day count down by one. For -1 second, days 0 and sod -1 become days -1 and sod 86399, which is
  // 1969-12-31T23:59:59.
  std::int64_t sod = seconds % 86400;
  if (sod < 0) {
    sod += 86400;
    --days;
  }
  // Civil date from a day count (the days-from-civil inverse on 400-year eras).
  const std::int64_t z = days + 719468;
  // Day numbers now count from 1 March of year 0, and an era is 400 years of 146097 days. The
  // shift by 146096 makes the division round down for negative days: z = -1 gives era -1, not 0.
  // That keeps `doe` within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365, leaving a year of the era from
  // 0 to 399. For 1970-01-01, z is 719468, era 4 and doe 135080, so yoe is 134991 / 365 = 369 and
  // the March-based year 1969.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t year = yoe + era * 400;
  // Days are counted from 1 March, so a leap day comes last and doesn't shift the months before
  // it. The example continues with 135080 - 134774 = 306.
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Five months from March span 153 days, which lets one linear formula find the month, with 0 for
  // March and 11 for February. For doy 306, mp is 10, day is 306 - 306 + 1 = 1 and month is 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year:
  // 1969 becomes 1970 in the example.
  if (month <= 2) ++year;

  // The template has exactly four places for the year, with none for a sign, so years outside this
  // range go through snprintf below.
  if (year >= 0 && year <= 9999) {
    // The common case, written by hand: every event of a lane is stamped, and formatting
    // through printf was a visible part of the cost of a busy lane.
    char text[] = "0000-00-00T00:00:00.000Z";
    // Digits are filled from the right and missing ones become zeros: put(5, 7, 2) writes "07" at
    // offsets 5 and 6. A value with more digits than asked for would lose its leading ones, so
    // callers pass values that fit.
    const auto put = [&text](std::size_t at, std::int64_t value, int digits) {
      for (int i = digits - 1; i >= 0; --i, value /= 10) text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, year, 4);
    put(5, month, 2);
    put(8, day, 2);
    put(11, sod / 3600, 2);
    put(14, sod % 3600 / 60, 2);
    put(17, sod % 60, 2);
    put(20, millis, 3);
    // One less than the array size leaves out the terminating NUL, giving 24 characters.
    return std::string(text, sizeof text - 1);
  }
  // Even the extreme second counts give a year of 12 digits and a sign, so the whole text fits and
  // `n` is its real length.
  char buf[64];
  // "%04" pads after the sign, so the sign counts towards the four characters: "-001".
  const int n = std::snprintf(buf, sizeof buf, "%04" PRId64 "-%02d-%02dT%02d:%02d:%02d.%03uZ",
                              year, static_cast<int>(month), static_cast<int>(day),
                              static_cast<int>(sod / 3600), static_cast<int>(sod % 3600 / 60),
                              static_cast<int>(sod % 60), static_cast<unsigned>(millis));
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string stamp_now(const WallClock& clock) {
  // An empty std::function tests as false; calling it would throw, so the system clock takes its
  // place.
  const WallTime t = clock ? clock() : system_wall_time();
  if (t.seconds < 0) return iso_millis(0, 0);
  // Nanoseconds are cut, not rounded, so 999,999,999 gives 999 and the stamp never runs ahead of
  // the clock reading.
  return iso_millis(t.seconds, t.nanos / 1000000);
}

// ---------------------------------------------------------------------------------------------
// Small helpers

std::string take_chars(std::string_view text, std::size_t n) {
  return std::string(utf8::take_chars(text, n));
}

Json values_to_array(const std::vector<Json>& values) {
  Json out = Json::array();
  // Working on the array's own vector lets assign copy the whole range at once. With no values the
  // result stays [], since `out` was already made an array.
  auto& items = out.get_ref<Json::array_t&>();
  items.assign(values.begin(), values.end());
  return out;
}

// ---------------------------------------------------------------------------------------------
// LineMap

void LineMap::insert(std::string_view key, std::size_t begin, std::size_t end) {
  // Inserting at the lower bound keeps the entries sorted and their keys unique, so finishing is a
  // plain walk without a sort.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, std::string_view k) { return e.key < k; });
  if (it != entries_.end() && it->key == key) {
    // Only the range is redirected; the earlier text stays in text_ with nothing pointing to it.
    // Putting 2 and then 3 under one key leaves "23" there, with the entry covering just the "3".
    it->begin = begin;
    it->end = end;
  } else {
    entries_.insert(it, Entry{key, begin, end});
  }
}

bool LineMap::finish_into(std::string& out) const {
  // The flag is tested before anything is appended, which is what keeps `out` unchanged on
  // failure.
  if (failed_) return false;
  // This is only a capacity estimate: longer keys still make the string grow, and replaced values
  // make it larger than needed.
  out.reserve(out.size() + text_.size() + entries_.size() * 24 + 2);
  out.push_back('{');
  bool first = true;
  for (const Entry& e : entries_) {
    if (!first) out.push_back(',');
    first = false;
    append_text(out, e.key);
    out.push_back(':');
    out.append(text_, e.begin, e.end - e.begin);
  }
  out.push_back('}');
  return true;
}

std::optional<std::string> LineMap::finish() const {
  std::string out;
  if (!finish_into(out)) return std::nullopt;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Put operations

void append_text(std::string& out, std::string_view text) {
  const std::size_t mark = out.size();
  // Well-formed text is done in one pass. A refused text may have left part of a literal behind,
  // so the output is cut back to the mark before the repaired text is written.
  if (json::append_string(out, text)) return;
  out.resize(mark);
  json::append_string(out, utf8::lossy(text));
}

namespace {

// A copy of `v` in which every string and key is made valid UTF-8, for a value built by a
// lane from raw bytes. Binary values have no JSON text and become null.
Json valid_copy(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string:
      return utf8::lossy(v.get_ref<const std::string&>());
    case Json::value_t::binary:
      return nullptr;
    case Json::value_t::array: {
      Json out = Json::array();
      for (const Json& item : v) out.push_back(valid_copy(item));
      return out;
    }
    case Json::value_t::object: {
      Json out = Json::object();
      // Two keys that become equal once their bad bytes are replaced end up as one member with the
      // later value.
      for (const auto& [k, item] : v.items()) out[utf8::lossy(k)] = valid_copy(item);
      return out;
    }
    default:
      return v;
  }
}

// The 24 characters hold the longest 64-bit value, which has 20 digits, so the conversion can't
// run out of room. to_chars writes no terminator; its returned pointer marks the end.
template <typename Int>
void put_integer(LineMap& m, std::string_view key, Int value) {
  m.put(key, [value](std::string& out) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
  });
}

}  // namespace

void map_put_type(LineMap& m, std::string_view tag) { map_put_str(m, "type", tag); }

void map_put_str(LineMap& m, std::string_view key, std::string_view value) {
  m.put(key, [value](std::string& out) {
    // A long text (a large delta or tool output) is written into room made for it at once.
    out.reserve(out.size() + value.size() + 2);
    append_text(out, value);
  });
}

void map_put_id(LineMap& m, std::string_view id) { map_put_str(m, "id", id); }

void map_put_opt_str(LineMap& m, std::string_view key, const std::optional<std::string>& value) {
  if (value) {
    map_put_str(m, key, *value);
  } else {
    // The key is written with an explicit null instead of being left out, so the line shows the
    // field even when it has no value.
    m.put(key, [](std::string& out) { out.append("null"); });
  }
}

void map_put_bool(LineMap& m, std::string_view key, bool value) {
  m.put(key, [value](std::string& out) { out.append(value ? "true" : "false"); });
}

void map_put_u8(LineMap& m, std::string_view key, std::uint8_t value) {
  put_integer(m, key, static_cast<unsigned>(value));
}
void map_put_u32(LineMap& m, std::string_view key, std::uint32_t value) {
  put_integer(m, key, value);
}
void map_put_u64(LineMap& m, std::string_view key, std::uint64_t value) {
  put_integer(m, key, value);
}
void map_put_usize(LineMap& m, std::string_view key, std::uint64_t value) {
  put_integer(m, key, value);
}
void map_put_context_window(LineMap& m, std::uint64_t value) {
  put_integer(m, "context_window", value);
}

void map_put_opt_f64(LineMap& m, std::string_view key, std::optional<double> value) {
  m.put(key, [value](std::string& out) {
    if (value) {
      json::append_double(out, *value);  // null when not finite
    } else {
      out.append("null");
    }
  });
}

void map_put_opt_path(LineMap& m, std::string_view key, const std::optional<std::string>& path) {
  // The map is captured only to raise its failure flag. A put on `m` from inside the callback
  // would place its text in the middle of this value.
  m.put(key, [&m, &path](std::string& out) {
    if (!path) {
      out.append("null");
    } else if (!json::append_string(out, *path)) {
      // Whatever was written of the path may stay in the buffer, because a failed map is never
      // turned into text. The flag isn't cleared by a later put under the same key.
      m.fail();
    }
  });
}

void map_put_array(LineMap& m, std::string_view key, const std::vector<std::string>& items) {
  m.put(key, [&items](std::string& out) {
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out.push_back(',');
      append_text(out, items[i]);
    }
    out.push_back(']');
  });
}

void map_put_value(LineMap& m, std::string_view key, const Json& value) {
  m.put(key, [&value](std::string& out) {
    const std::size_t mark = out.size();
    // The value is first written as it stands, so the deep copy is paid for only when the writer
    // refuses it.
    if (json::append(out, value)) return;
    out.resize(mark);
    json::append(out, valid_copy(value));
  });
}

void map_put_provider_extra(LineMap& m, const Json& value) {
  map_put_value(m, "provider_extra", value);
}

void map_put_stop(LineMap& m, StopReason stop) { map_put_str(m, "stop", word(stop)); }

void map_put_tier(LineMap& m, ToolRisk tier) { map_put_str(m, "tier", word(tier)); }

void map_put_map(LineMap& m, std::string_view key, const LineMap& nested) {
  m.put(key, [&m, &nested](std::string& out) {
    // The nested text is copied into the outer buffer here, so the nested map may be destroyed
    // once the put returns. Its failure moves up one level at a time.
    if (!nested.finish_into(out)) m.fail();
  });
}

void map_put_usage(LineMap& m, std::string_view key, const Usage& usage) {
  // The nested map sorts these keys too, so "cache_creation_input_tokens" comes first in the text
  // whatever the order of the puts.
  LineMap u;
  map_put_u64(u, "input_tokens", usage.input_tokens);
  map_put_u64(u, "output_tokens", usage.output_tokens);
  map_put_u64(u, "cache_read_input_tokens", usage.cache_read_input_tokens);
  map_put_u64(u, "cache_creation_input_tokens", usage.cache_creation_input_tokens);
  map_put_u64(u, "reasoning_output_tokens", usage.reasoning_output_tokens);
  map_put_map(m, key, u);
}

void map_put_call(LineMap& m, std::string_view key, const ToolCall& call) {
  LineMap c;
  map_put_id(c, call.id);
  map_put_str(c, "name", call.name);
  map_put_value(c, "args", call.args);
  map_put_map(m, key, c);
}

void map_put_output(LineMap& m, std::string_view key, const ToolOutput& output) {
  LineMap o;
  map_put_str(o, "content", output.content);
  map_put_bool(o, "is_error", output.is_error);
  // A path that isn't valid UTF-8 fails `o`, and map_put_map then passes the failure to `m`. A bad
  // `content` is only repaired.
  map_put_opt_path(o, "locator", output.locator);
  map_put_opt_path(o, "spillover", output.spillover);
  map_put_map(m, key, o);
}

void map_put_skips(LineMap& m, std::string_view key, const std::vector<TierSkip>& skips) {
  m.put(key, [&skips](std::string& out) {
    out.push_back('[');
    for (std::size_t i = 0; i < skips.size(); ++i) {
      if (i > 0) out.push_back(',');
      LineMap s;
      map_put_str(s, "candidate", skips[i].candidate);
      map_put_str(s, "reason", skips[i].reason);
      // The result can be ignored: both fields are plain strings, which are repaired when
      // ill-formed and never fail the map.
      s.finish_into(out);
    }
    out.push_back(']');
  });
}

// ---------------------------------------------------------------------------------------------
// Reading values

bool read_text(Json& v, std::string& out) {
  if (!v.is_string()) return false;
  // The string is moved out, so the same value must not be read a second time for its text.
  out = std::move(v.get_ref<std::string&>());
  return true;
}

bool read_bool(const Json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

bool read_unsigned(const Json& v, std::uint64_t max, std::uint64_t& out) {
  std::uint64_t n;
  // The parser stores non-negative integers as unsigned and negative ones as signed, but a value
  // built in code from a signed integer is signed even when positive. Both kinds are therefore
  // accepted, and negatives are refused before the cast could turn them into huge counts.
  if (v.type() == Json::value_t::number_unsigned) {
    n = v.get<std::uint64_t>();
  } else if (v.type() == Json::value_t::number_integer) {
    const auto i = v.get<std::int64_t>();
    if (i < 0) return false;
    n = static_cast<std::uint64_t>(i);
  } else {
    return false;  // floats too, even 5.0: an integer field takes integer text only
  }
  // With a `max` of 255, 255 passes and 256 is refused, leaving `out` as it was.
  if (n > max) return false;
  out = n;
  return true;
}

bool read_u8(const Json& v, std::uint8_t& out) {
  std::uint64_t n;
  if (!read_unsigned(v, std::numeric_limits<std::uint8_t>::max(), n)) return false;
  out = static_cast<std::uint8_t>(n);
  return true;
}

bool read_u32(const Json& v, std::uint32_t& out) {
  std::uint64_t n;
  if (!read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), n)) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

bool read_u64(const Json& v, std::uint64_t& out) {
  return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), out);
}

bool read_f64(const Json& v, double& out) {
  // Integers are accepted as well, so 5 reads as 5.0; those beyond 2^53 may be rounded to the
  // nearest double.
  if (!v.is_number()) return false;
  out = v.get<double>();
  return true;
}

bool read_texts(Json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return false;
  auto& items = v.get_ref<Json::array_t&>();
  // Texts are gathered in a separate list so that `out` keeps its old contents if an element isn't
  // a string. The elements before it have already been moved out of `v` by then.
  std::vector<std::string> texts(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!read_text(items[i], texts[i])) return false;
  }
  out = std::move(texts);
  return true;
}

bool read_path(Json& v, std::optional<std::string>& out) {
  // Null clears the field, while an empty string still counts as a path that is present.
  if (v.is_null()) {
    out.reset();
    return true;
  }
  std::string s;
  if (!read_text(v, s)) return false;
  out = std::move(s);
  return true;
}

namespace {

// Accepts "tool_use", {"tool_use": null} and {"tool_use": {}} alike, but refuses {"tool_use": 1}
// and an object with two keys. `out` changes only on a match.
template <typename E, std::size_t N>
bool read_word(const Json& v, const std::array<std::string_view, N>& words, E& out) {
  std::optional<E> e;
  if (v.is_string()) {
    e = from_word<E>(words, v.get_ref<const std::string&>());
  } else if (v.is_object() && v.size() == 1) {
    const auto& [key, inner] = *v.get_ref<const Json::object_t&>().begin();
    if (inner.is_null() || (inner.is_object() && inner.empty())) e = from_word<E>(words, key);
  }
  if (!e) return false;
  out = *e;
  return true;
}

// The values of a record's fields in declaration order: the elements of an array of exactly
// that many, or the object's values under the fields' keys (null pointer when missing; keys the
// record does not know are skipped). Nothing when `v` is neither form.
template <std::size_t N>
std::optional<std::array<Json*, N>> record_fields(Json& v,
                                                  const std::array<std::string_view, N>& keys) {
  // The pointers lead into `v`, so it must stay alive and unmodified while they are used. A null
  // pointer means the key is missing, whereas a JSON null gives a valid pointer to a null value;
  // callers rely on that difference.
  std::array<Json*, N> out{};
  if (v.is_array()) {
    auto& items = v.get_ref<Json::array_t&>();
    // The array form has no names to tell which field is absent, so even optional fields must hold
    // a place.
    if (items.size() != N) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) out[i] = &items[i];
    return out;
  }
  if (!v.is_object()) return std::nullopt;
  auto& members = v.get_ref<Json::object_t&>();
  for (std::size_t i = 0; i < N; ++i) {
    auto it = members.find(keys[i]);
    out[i] = it == members.end() ? nullptr : &it->second;
  }
  return out;
}

// A field that may be missing from the object form reads as none.
bool read_optional_path(Json* v, std::optional<std::string>& out) {
  if (v == nullptr) {
    out.reset();
    return true;
  }
  return read_path(*v, out);
}

}  // namespace

bool read_stop(const Json& v, StopReason& out) { return read_word(v, kStopReasonWords, out); }

bool read_tier(const Json& v, ToolRisk& out) { return read_word(v, kToolRiskWords, out); }

bool read_usage(Json& v, Usage& out) {
  static constexpr std::array<std::string_view, 5> kKeys = {
      "input_tokens", "output_tokens", "cache_read_input_tokens", "cache_creation_input_tokens",
      "reasoning_output_tokens"};
  // The slots must follow the order of kKeys, which is also the order of the array form: [10, 20,
  // 0, 5, 3] puts 5 in cache_creation_input_tokens and 3 in reasoning_output_tokens.
  std::uint64_t* slots[] = {&out.input_tokens, &out.output_tokens, &out.cache_read_input_tokens,
                            &out.cache_creation_input_tokens, &out.reasoning_output_tokens};
  const auto f = record_fields(v, kKeys);
  if (!f) return false;
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    // Fields are stored as they are read, so a false return can leave `out` partly filled.
    if ((*f)[i] == nullptr || !read_u64(*(*f)[i], *slots[i])) return false;
  }
  return true;
}

bool read_tool_call(Json& v, ToolCall& out) {
  static constexpr std::array<std::string_view, 3> kKeys = {"id", "name", "args"};
  const auto f = record_fields(v, kKeys);
  // This tests for presence only: "args": null is a valid input, but an object without "args" is
  // refused.
  if (!f || !(*f)[0] || !(*f)[1] || !(*f)[2]) return false;
  if (!read_text(*(*f)[0], out.id) || !read_text(*(*f)[1], out.name)) return false;
  out.args = std::move(*(*f)[2]);
  return true;
}

bool read_tool_output(Json& v, ToolOutput& out) {
  static constexpr std::array<std::string_view, 4> kKeys = {"content", "is_error", "locator",
                                                            "spillover"};
  const auto f = record_fields(v, kKeys);
  // The object form may leave out both paths. The array form may not, so ["x", false] is refused
  // and ["x", false, null, null] is read.
  if (!f || !(*f)[0] || !(*f)[1]) return false;
  return read_text(*(*f)[0], out.content) && read_bool(*(*f)[1], out.is_error) &&
         read_optional_path((*f)[2], out.locator) && read_optional_path((*f)[3], out.spillover);
}

bool read_tier_skip(Json& v, TierSkip& out) {
  static constexpr std::array<std::string_view, 2> kKeys = {"candidate", "reason"};
  const auto f = record_fields(v, kKeys);
  if (!f || !(*f)[0] || !(*f)[1]) return false;
  return read_text(*(*f)[0], out.candidate) && read_text(*(*f)[1], out.reason);
}

bool read_tier_skips(Json& v, std::vector<TierSkip>& out) {
  if (!v.is_array()) return false;
  auto& items = v.get_ref<Json::array_t&>();
  // As in read_texts, the list is replaced only after every element has been read. Elements may
  // mix both record forms, and [["a", "b"]] gives one skip with candidate "a" and reason "b".
  std::vector<TierSkip> skips(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!read_tier_skip(items[i], skips[i])) return false;
  }
  out = std::move(skips);
  return true;
}

}  // namespace ovix
