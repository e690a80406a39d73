#include "core/common/toml.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "base/numbers.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "base/utf8.h"

namespace mox {

TOMLValue TOMLValue::table(Table entries) {
  return TOMLValue(Holder(std::make_unique<Table>(std::move(entries))));
}

namespace {

// A deep copy: a table is held through a pointer, so its copy is made here.
template <typename Holder, typename TablePtr>
Holder clone(const Holder& value) {
  return std::visit(
      [](const auto& v) -> Holder {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, TablePtr>) {
          return std::make_unique<typename TablePtr::element_type>(*v);
        } else {
          return v;
        }
      },
      value);
}

}  // namespace

TOMLValue::TOMLValue(const TOMLValue& other) : value_(clone<Holder, TablePtr>(other.value_)) {}

TOMLValue& TOMLValue::operator=(const TOMLValue& other) {
  // Copied first: `other` may live inside this value.
  if (this != &other) value_ = clone<Holder, TablePtr>(other.value_);
  return *this;
}

TOMLValue::TOMLValue(TOMLValue&&) noexcept = default;
TOMLValue& TOMLValue::operator=(TOMLValue&&) noexcept = default;
TOMLValue::~TOMLValue() = default;

std::optional<std::string_view> TOMLValue::str() const {
  if (const auto* s = std::get_if<std::string>(&value_)) return *s;
  return std::nullopt;
}

std::optional<std::int64_t> TOMLValue::integer() const {
  if (const auto* n = std::get_if<std::int64_t>(&value_)) return *n;
  return std::nullopt;
}

std::optional<double> TOMLValue::number() const {
  if (const auto* d = std::get_if<double>(&value_)) return *d;
  if (const auto* n = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*n);
  return std::nullopt;
}

std::optional<bool> TOMLValue::boolean() const {
  if (const auto* b = std::get_if<bool>(&value_)) return *b;
  return std::nullopt;
}

const TOMLValue::Array* TOMLValue::arr() const { return std::get_if<Array>(&value_); }
TOMLValue::Array* TOMLValue::arr() { return std::get_if<Array>(&value_); }

const TOMLValue::Table* TOMLValue::tbl() const {
  const auto* table = std::get_if<TablePtr>(&value_);
  return table != nullptr ? table->get() : nullptr;
}
TOMLValue::Table* TOMLValue::tbl() {
  auto* table = std::get_if<TablePtr>(&value_);
  return table != nullptr ? table->get() : nullptr;
}

std::optional<std::vector<std::string>> TOMLValue::strArray() const {
  const Array* elements = arr();
  if (elements == nullptr) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(elements->size());
  for (const TOMLValue& element : *elements) {
    const auto text = element.str();
    if (!text) return std::nullopt;
    texts.emplace_back(*text);
  }
  return texts;
}

bool operator==(const TOMLValue& a, const TOMLValue& b) {
  if (a.value_.index() != b.value_.index()) return false;
  if (const TOMLValue::Table* ta = a.tbl()) return *ta == *b.tbl();
  return a.value_ == b.value_;
}

std::string ConfigError::description() const {
  if (line >= 1) return "mox.toml:" + std::to_string(line) + ": " + message;
  return "mox.toml: " + message;
}

namespace TOML {
namespace {

using ovix::text::Trim;

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Whether a character (grapheme cluster) begins at byte `pos`. Between two ASCII bytes there is
// always a boundary, except inside CR LF; only text around other bytes asks the segmenter.
bool boundary_at(std::string_view text, std::size_t pos) {
  if (pos == 0 || pos >= text.size()) return true;
  const char before = text[pos - 1];
  const char after = text[pos];
  if (is_ascii(before) && is_ascii(after)) return !(before == '\r' && after == '\n');
  return ovix::text::is_grapheme_boundary(text, pos);
}

// `text` begins (ends) with the characters of the ASCII `affix`: the bytes match and a character
// boundary separates them from the rest, so "[" followed by a combining mark is not "[".
bool starts_with_chars(std::string_view text, std::string_view affix) {
  return text.starts_with(affix) && boundary_at(text, affix.size());
}
bool ends_with_chars(std::string_view text, std::string_view affix) {
  return text.ends_with(affix) && boundary_at(text, text.size() - affix.size());
}

// `text` without the bytes of `set` (ASCII) at either end.
std::string_view trim_bytes(std::string_view text, std::string_view set) {
  const std::size_t first = text.find_first_not_of(set);
  if (first == std::string_view::npos) return text.substr(text.size());
  return text.substr(first, text.find_last_not_of(set) - first + 1);
}

std::string_view trim_white(std::string_view text) { return ovix::text::trim(text, Trim::white_space); }

// Walks the characters of one line forward. The line is taken one stretch at a time, each
// ending where two ASCII bytes meet (always a character boundary): a stretch of ASCII is walked
// byte by byte, any other stretch by the boundaries the segmenter finds in it. So a line of any
// length costs memory for one stretch of about 64 KiB, and plain text never meets the segmenter.
class Chars {
 public:
  explicit Chars(std::string_view text) : text_(text) { load(0); }

  bool done() const { return at_ >= text_.size(); }
  std::size_t offset() const { return at_; }
  // The current character; empty at the end.
  std::string_view peek() const { return text_.substr(at_, length()); }
  bool is(char c) const { return length() == 1 && text_[at_] == c; }
  void next() {
    if (done()) return;
    if (ascii_) {
      at_ += length();
    } else {
      at_ = bounds_[++index_];
    }
    if (at_ >= stretch_end_ && at_ < text_.size()) load(at_);
  }
  std::string_view since(std::size_t start) const { return text_.substr(start, at_ - start); }

 private:
  static constexpr std::size_t kStretch = 64 * 1024;

  std::size_t length() const {
    if (done()) return 0;
    if (!ascii_) return bounds_[index_ + 1] - at_;
    // CR LF is one character; a stretch never ends between the two.
    return text_[at_] == '\r' && at_ + 1 < stretch_end_ && text_[at_ + 1] == '\n' ? 2 : 1;
  }

  void load(std::size_t from) {
    const std::size_t size = text_.size();
    std::size_t end = size;
    if (size - from > kStretch) {
      end = from + kStretch;
      while (end < size && !(is_ascii(text_[end - 1]) && is_ascii(text_[end]) &&
                             !(text_[end - 1] == '\r' && text_[end] == '\n'))) {
        ++end;
      }
    }
    at_ = from;
    stretch_end_ = end;
    const std::string_view stretch = text_.substr(from, end - from);
    ascii_ = std::all_of(stretch.begin(), stretch.end(), is_ascii);
    if (ascii_) return;
    bounds_ = ovix::text::grapheme_boundaries(stretch);
    for (std::size_t& b : bounds_) b += from;
    index_ = 0;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t stretch_end_ = 0;
  bool ascii_ = true;
  std::vector<std::size_t> bounds_;  // the boundaries of a stretch that is not ASCII, absolute
  std::size_t index_ = 0;            // bounds_[index_] == at_
};

// Whether the ASCII character `c` occurs in `text` as a character of its own.
bool contains_char(std::string_view text, char c) {
  if (text.find(c) == std::string_view::npos) return false;
  for (Chars chars(text); !chars.done(); chars.next()) {
    if (chars.is(c)) return true;
  }
  return false;
}

// A failure inside the scanner, carried out to the line loop, which adds the line number.
struct Failure {
  std::string message;
};

// Reads one value from the text after the first "=" of a key line.
class ValueScanner {
 public:
  explicit ValueScanner(std::string_view text) : chars_(text) {}

  // The value, or the failure that ends the parse.
  std::variant<TOMLValue, Failure> value(int depth = 0) {
    skip_blanks();
    if (chars_.done()) return Failure{"missing value"};
    if (chars_.is('"')) return string();
    if (chars_.is('[')) return array(depth);
    if (chars_.is('{')) return inline_table(depth);
    return bare();
  }

  void skip_blanks() {
    while (chars_.is(' ') || chars_.is('\t')) chars_.next();
  }
  bool done() const { return chars_.done(); }

 private:
  std::variant<TOMLValue, Failure> string() {
    chars_.next();  // the opening quote
    std::string out;
    for (;;) {
      if (chars_.done()) return Failure{"unterminated string"};
      if (chars_.is('"')) {
        chars_.next();
        return TOMLValue::string(std::move(out));
      }
      if (chars_.is('\\')) {
        chars_.next();
        if (chars_.done()) return Failure{"unterminated string"};
        if (chars_.is('n')) {
          out.push_back('\n');
        } else if (chars_.is('t')) {
          out.push_back('\t');
        } else {
          out.append(chars_.peek());
        }
      } else {
        out.append(chars_.peek());
      }
      chars_.next();
    }
  }

  std::variant<TOMLValue, Failure> array(int depth) {
    if (depth >= kMaxNesting) return too_deep();
    chars_.next();  // [
    TOMLValue::Array elements;
    for (;;) {
      skip_blanks();
      if (chars_.done()) return Failure{"unterminated array"};
      if (chars_.is(']')) {
        chars_.next();
        return TOMLValue::array(std::move(elements));
      }
      auto element = value(depth + 1);
      if (auto* failure = std::get_if<Failure>(&element)) return std::move(*failure);
      elements.push_back(std::move(std::get<TOMLValue>(element)));
      skip_blanks();
      if (chars_.is(',')) chars_.next();
    }
  }

  std::variant<TOMLValue, Failure> inline_table(int depth) {
    if (depth >= kMaxNesting) return too_deep();
    chars_.next();  // {
    TOMLTable table;
    for (;;) {
      skip_blanks();
      if (chars_.done()) return Failure{"unterminated inline table"};
      if (chars_.is('}')) {
        chars_.next();
        return TOMLValue::table(std::move(table));
      }
      const std::size_t start = chars_.offset();
      while (!chars_.done() && !chars_.is('=') && !chars_.is(' ') && !chars_.is('\t')) {
        chars_.next();
      }
      const std::string_view key = chars_.since(start);
      skip_blanks();
      if (!chars_.is('=')) return Failure{"expected = in inline table"};
      chars_.next();
      auto element = value(depth + 1);
      if (auto* failure = std::get_if<Failure>(&element)) return std::move(*failure);
      table.insert_or_assign(std::string(trim_bytes(key, "\"'")),
                             std::move(std::get<TOMLValue>(element)));
      skip_blanks();
      if (chars_.is(',')) chars_.next();
    }
  }

  std::variant<TOMLValue, Failure> bare() {
    const std::size_t start = chars_.offset();
    while (!chars_.done() && !chars_.is(',') && !chars_.is(']') && !chars_.is('}')) chars_.next();
    const std::string_view text = trim_white(chars_.since(start));
    if (text == "true") return TOMLValue::boolean(true);
    if (text == "false") return TOMLValue::boolean(false);
    if (const auto n = ovix::text::parse_int(text)) return TOMLValue::integer(*n);
    if (const auto d = ovix::text::parse_double(text)) return TOMLValue::floating(*d);
    return Failure{"unrecognised value '" + std::string(text) + "'"};
  }

  static Failure too_deep() {
    return Failure{"arrays and inline tables nest more than " + std::to_string(kMaxNesting) +
                   " deep"};
  }

  Chars chars_;
};

// Where key lines go: the root, a table of the root, or one table of an array of tables.
struct Target {
  enum class Kind { root, table, array_element } kind = Kind::root;
  std::string name;
  std::size_t index = 0;
};

// The index of the first "=" character of `line`, or npos.
std::size_t first_equals(std::string_view line) {
  for (Chars chars(line); !chars.done(); chars.next()) {
    if (chars.is('=')) return chars.offset();
  }
  return std::string_view::npos;
}

// The table that key lines of `target` go to; nothing when the root no longer holds it.
TOMLTable* target_table(TOMLTable& root, const Target& target) {
  if (target.kind == Target::Kind::root) return &root;
  const auto it = root.find(target.name);
  if (it == root.end()) return nullptr;
  if (target.kind == Target::Kind::table) return it->second.tbl();
  TOMLValue::Array* elements = it->second.arr();
  if (elements == nullptr || target.index >= elements->size()) return nullptr;
  return (*elements)[target.index].tbl();
}

// One line of the file: updates `root` and `target`, or gives the message of its failure.
std::optional<std::string> read_line(std::string_view raw, TOMLTable& root, Target& target) {
  if (!ovix::utf8::is_valid(raw)) return "not UTF-8 text";
  const std::string_view line = trim_white(stripComment(raw));
  if (line.empty()) return std::nullopt;

  if (starts_with_chars(line, "[[")) {
    if (!ends_with_chars(line, "]]")) return "unterminated [[table]]";
    const std::string name(trim_white(line.substr(2, line.size() - 4)));
    if (name.empty() || contains_char(name, '.')) return "unsupported table name '" + name + "'";
    TOMLValue::Array elements;
    const auto it = root.find(name);
    if (it != root.end() && it->second.arr() != nullptr) elements = std::move(*it->second.arr());
    elements.push_back(TOMLValue::table({}));
    const std::size_t index = elements.size() - 1;
    root.insert_or_assign(name, TOMLValue::array(std::move(elements)));
    target = Target{Target::Kind::array_element, name, index};
    return std::nullopt;
  }

  if (starts_with_chars(line, "[")) {
    if (!ends_with_chars(line, "]")) return "unterminated [table]";
    const std::string name(trim_white(line.substr(1, line.size() - 2)));
    if (name.empty() || contains_char(name, '.')) return "unsupported table name '" + name + "'";
    const auto [it, added] = root.try_emplace(name, TOMLValue::table({}));
    if (it->second.tbl() == nullptr) return "'" + name + "' is both a table and a value";
    target = Target{Target::Kind::table, name, 0};
    return std::nullopt;
  }

  const std::size_t equals = first_equals(line);
  if (equals == std::string_view::npos) return "expected key = value";
  const std::string_view key = trim_bytes(trim_white(line.substr(0, equals)), "\"'");
  if (key.empty()) return "empty key";
  ValueScanner scanner(line.substr(equals + 1));
  auto value = scanner.value();
  if (auto* failure = std::get_if<Failure>(&value)) return std::move(failure->message);
  scanner.skip_blanks();
  if (!scanner.done()) return "trailing characters after value";
  if (TOMLTable* table = target_table(root, target)) {
    table->insert_or_assign(std::string(key), std::move(std::get<TOMLValue>(value)));
  }
  return std::nullopt;
}

}  // namespace

Result parse(std::string_view text) {
  TOMLTable root;
  Target target;
  std::int64_t number = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    ++number;
    if (auto failure = read_line(line, root, target)) {
      return ConfigError{number, std::move(*failure)};
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return root;
}

std::string_view stripComment(std::string_view line) {
  bool in_string = false;
  bool escaped = false;
  for (Chars chars(line); !chars.done(); chars.next()) {
    if (escaped) {
      escaped = false;
    } else if (in_string && chars.is('\\')) {
      escaped = true;
    } else if (chars.is('"')) {
      in_string = !in_string;
    } else if (!in_string && chars.is('#')) {
      return line.substr(0, chars.offset());
    }
  }
  return line;
}

}  // namespace TOML

}  // namespace mox
