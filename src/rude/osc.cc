#include "rude/osc.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/json_fields.h"
#include "base/utf8.h"
#include "rude/frame.h"

namespace ovix {

namespace {

constexpr char kBel = 0x07;

bool is_mark_string(std::string_view collected) { return collected.starts_with(kMarkPrefix); }

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_one_of(const std::string* text, std::initializer_list<std::string_view> words) {
  return text != nullptr && std::find(words.begin(), words.end(), *text) != words.end();
}

// An integer written without fraction or exponent (the parser keeps those as floats).
bool is_integer_equal_to_one(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() == 1;
  if (value.is_number_integer()) return value.get<std::int64_t>() == 1;
  return false;
}

constexpr std::string_view kMarkKeys[] = {"v",        "id",      "kind",      "tool",    "title",
                                          "severity", "verdict", "falsifier", "outcome", "detail",
                                          "command",  "receipts", "expires_in"};

// The checks of a mark, in order; true when `mark` passes (a gate's expires_in is settled).
bool check_mark(nlohmann::json& mark) {
  if (!mark.is_object() || mark.empty()) return false;
  const auto text = [&mark](std::string_view key) -> const std::string* {
    const auto it = mark.find(key);
    if (it == mark.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
  };
  const auto present = [&mark](std::string_view key) { return mark.contains(key); };

  if (!present("v") || !is_integer_equal_to_one(mark["v"])) return false;
  const std::string* id = text("id");
  if (id == nullptr || !is_mark_id(*id)) return false;
  const std::string* kind = text("kind");
  if (kind == nullptr) return false;
  if (*kind == "gate_closed") {
    if (!is_one_of(text("outcome"), {"approved", "rejected", "abandoned"})) return false;
  } else if (*kind == "verdict") {
    if (!text("tool") || !text("title")) return false;
    const std::string* verdict = text("verdict");
    if (!is_one_of(verdict, {"match", "failed", "drifted", "unmeasured"})) return false;
    if (*verdict != "unmeasured" && !text("falsifier")) return false;
  } else if (*kind == "gate") {
    if (!text("tool") || !text("title")) return false;
    if (!is_one_of(text("severity"), {"info", "warn", "danger"})) return false;
  } else {
    return false;
  }
  for (const std::string_view key : {"detail", "command", "falsifier"}) {
    if (present(key) && !text(key)) return false;
  }
  if (present("receipts")) {
    const auto& receipts = mark["receipts"];
    if (!receipts.is_array()) return false;
    for (const auto& item : receipts) {
      if (!item.is_string()) return false;
    }
  }
  if (*kind == "gate") {
    std::uint64_t expires = kGateDefaultExpiry;
    if (present("expires_in")) {
      const auto asked = json::as_uint64(mark["expires_in"]);
      if (!asked) return false;
      expires = std::min(*asked, kGateMaxExpiry);
    }
    mark["expires_in"] = expires;
  }
  return true;
}

// The signal of one OSC string as the tokenizer reports it. Its data is cut as the buffer of a
// mark or another string would hold it: the first five bytes, and then up to the cap of what
// they begin.
std::optional<OscSignal> osc_signal(const TermToken& t) {
  static_assert(kStringKept >= kOscBufferCap);
  const bool mark = is_mark_string(t.data);
  const std::size_t cap = mark ? kMarkBufferCap : kOscBufferCap;
  const bool overflow = t.data_size > cap;
  if (t.end_how != TokenEnd::done) {
    // Cut short. Only a mark is worth reporting: its sender expected it to be read.
    if (!mark) return std::nullopt;
    return DroppedMark{overflow ? "too long" : "parse", std::nullopt};
  }
  return read_osc(t.data.substr(0, cap), overflow);
}

}  // namespace

std::int64_t osc_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // from_chars takes no sign of its own here, so "+-5" and "--5" fail below.
  if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return -1;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) return magnitude <= kMax ? static_cast<std::int64_t>(magnitude) : -1;
  if (magnitude <= kMax) return -static_cast<std::int64_t>(magnitude);
  if (magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
  return -1;
}

OscParts osc_parts(std::string_view data) {
  const std::size_t semi = data.find(';');
  return {osc_number(data.substr(0, semi)),
          semi == std::string_view::npos ? std::string_view() : data.substr(semi + 1)};
}

OscSignal read_mark(std::string_view json_text) {
  if (!utf8::is_valid(json_text)) return DroppedMark{"utf8", std::nullopt};
  auto value = read_json_value(json_text);
  if (!value) return DroppedMark{"parse", std::nullopt};
  std::optional<std::string> tool;
  if (value->is_object()) {
    const auto it = value->find("tool");
    if (it != value->end() && it->is_string()) tool = it->get<std::string>();
  }
  if (!check_mark(*value)) return DroppedMark{"schema", std::move(tool)};
  for (auto it = value->begin(); it != value->end();) {
    const bool known = std::find(std::begin(kMarkKeys), std::end(kMarkKeys), it.key()) !=
                       std::end(kMarkKeys);
    it = known ? std::next(it) : value->erase(it);
  }
  return SessionMark{std::move(*value)};
}

std::optional<OscSignal> read_osc(std::string_view collected, bool overflow) {
  if (collected.size() >= kMarkPrefix.size() && is_mark_string(collected)) {
    if (overflow || collected.size() > kMarkBufferCap) return DroppedMark{"too long", std::nullopt};
    return read_mark(collected.substr(kMarkPrefix.size()));
  }
  if (overflow) return std::nullopt;
  // Split at the first ";". Decoding the whole string first and then splitting would give the
  // same parts: an invalid sequence never swallows an ASCII byte. Only the text is decoded.
  const auto [number, rest] = osc_parts(collected);
  switch (number) {
    case 9:
      if (rest.starts_with("4;")) return OscOther{9};  // progress report, not a notification
      return OscNotification{9, utf8::lossy(rest)};
    case 99:
      return OscNotification{99, utf8::lossy(rest)};
    case 777:
      if (rest.starts_with("notify;")) return OscNotification{777, utf8::lossy(rest.substr(7))};
      return OscOther{777};
    default:
      return OscOther{number};
  }
}

bool is_mark_id(std::string_view id) {
  if (id.size() < 10 || id.size() > 34 || !id.starts_with("m-")) return false;
  return std::all_of(id.begin() + 2, id.end(), is_ascii_alnum);
}

std::vector<OscSignal> osc_scan(OscScanner& scanner, std::string_view bytes) {
  std::vector<OscSignal> signals;
  osc_scan(scanner, bytes, signals);
  return signals;
}

void osc_scan(OscScanner& s, std::string_view bytes, std::vector<OscSignal>& signals) {
  s.tokens.feed(bytes);
  while (const TermToken* t = s.tokens.next()) {
    if (t->kind == TokenKind::control) {
      if (t->final == kBel) signals.emplace_back(OscBell{});
    } else if (t->kind == TokenKind::osc) {
      if (auto signal = osc_signal(*t)) signals.push_back(std::move(*signal));
    }
  }
}

}  // namespace ovix
