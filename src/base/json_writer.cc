#include "base/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>

#include "base/utf8.h"

namespace ovix::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The bytes a string literal holds as they are, by style: ASCII from the space up but the quote
// and the backslash, and the solidus unless the style escapes it. Strings are written a run of
// such bytes at a time, and with one look-up per byte, since event lines can be megabytes long.
constexpr std::array<bool, 256> plain_bytes(bool escape_solidus) {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) {
    plain[c] = c != '"' && c != '\\' && !(c == '/' && escape_solidus);
  }
  return plain;
}
constexpr std::array<bool, 256> kPlainHolder = plain_bytes(false);
constexpr std::array<bool, 256> kPlainLibrary = plain_bytes(true);

template <typename Int>
void append_integer(std::string& out, Int value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

}  // namespace

bool append_string(std::string& out, std::string_view text, const Style& style) {
  const std::array<bool, 256>& plain = style.escape_solidus ? kPlainLibrary : kPlainHolder;
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Copy the longest run that needs no escape in one go: plain bytes and whole UTF-8
    // sequences.
    std::size_t run = pos;
    while (run < text.size()) {
      const auto c = static_cast<unsigned char>(text[run]);
      if (plain[c]) {
        ++run;
      } else if (c >= 0x80) {
        const std::size_t len = utf8::sequence_at(text, run);
        if (len == 0) return false;
        run += len;
      } else {
        break;
      }
    }
    out.append(text.substr(pos, run - pos));
    pos = run;
    if (pos == text.size()) break;
    const auto c = static_cast<unsigned char>(text[pos++]);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '/': out.append("\\/"); break;
      case 0x08: out.append("\\b"); break;
      case 0x09: out.append("\\t"); break;
      case 0x0A: out.append("\\n"); break;
      case 0x0C: out.append("\\f"); break;
      case 0x0D: out.append("\\r"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.push_back('"');
  return true;
}

void append_double(std::string& out, double value, const Style& style) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  const std::size_t start = out.size();
  out.append(buf, res.ptr);
  if (style.float_keeps_point) {
    // A float written without a point or exponent would read back as an integer.
    if (out.find_first_of(".e", start) == std::string::npos) out.append(".0");
  }
}

namespace {

// One writer for both forms: `indent` is 0 for the compact text, else the spaces per level.
bool append_value(std::string& out, const nlohmann::json& value, const Style& style, int indent,
                  int depth) {
  using V = nlohmann::json::value_t;
  const auto new_line = [&](int level) {
    if (indent == 0) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(level), ' ');
  };
  switch (value.type()) {
    case V::null:
    case V::discarded:
      out.append("null");
      return true;
    case V::boolean:
      out.append(value.get<bool>() ? "true" : "false");
      return true;
    case V::number_integer:
      append_integer(out, value.get<std::int64_t>());
      return true;
    case V::number_unsigned:
      append_integer(out, value.get<std::uint64_t>());
      return true;
    case V::number_float:
      append_double(out, value.get<double>(), style);
      return true;
    case V::string:
      return append_string(out, value.get_ref<const std::string&>(), style);
    case V::binary:
      // No text of ours holds binary values; refuse rather than invent a form.
      return false;
    case V::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value) {
        if (!first) out.push_back(',');
        first = false;
        new_line(depth + 1);
        if (!append_value(out, item, style, indent, depth + 1)) return false;
      }
      if (!first) new_line(depth);
      out.push_back(']');
      return true;
    }
    case V::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        new_line(depth + 1);
        if (!append_string(out, key, style)) return false;
        out.append(indent == 0 ? ":" : " : ");
        if (!append_value(out, item, style, indent, depth + 1)) return false;
      }
      if (!first) new_line(depth);
      out.push_back('}');
      return true;
    }
  }
  return false;
}

}  // namespace

bool append(std::string& out, const nlohmann::json& value, const Style& style) {
  return append_value(out, value, style, 0, 0);
}

std::optional<std::string> write_pretty(const nlohmann::json& value, const Style& style) {
  std::string out;
  if (!append_value(out, value, style, 2, 0)) return std::nullopt;
  return out;
}

std::optional<std::string> write(const nlohmann::json& value, const Style& style) {
  std::string out;
  if (!append(out, value, style)) return std::nullopt;
  return out;
}

}  // namespace ovix::json
