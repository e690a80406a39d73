#include "core/term/syntax.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/paths.h"
#include "base/text/case_map.h"
#include "base/utf8.h"

namespace mox::Syntax {
namespace {

constexpr std::array<std::string_view, 10> kRaw = {"swift", "rust", "js",   "python", "shell",
                                                   "json",  "toml", "yaml", "go",     "plain"};

// Byte classes of the scan.
enum : std::uint8_t { kLetter = 1, kDigit = 2, kUnderscore = 4, kDot = 8 };

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kLetter;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kLetter;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit;
  t['_'] = kUnderscore;
  t['.'] = kDot;
  return t;
}
constexpr std::array<std::uint8_t, 256> kClass = make_classes();

constexpr std::uint8_t kWordChar = kLetter | kDigit | kUnderscore;
constexpr std::uint8_t kNumberChar = kWordChar | kDot;

std::uint8_t class_of(char c) { return kClass[static_cast<unsigned char>(c)]; }

enum class Comment { none, slashes, hash, shell_hash };

// What the scan needs of a language: keywords bucketed by first byte (so a lookup compares a
// word with a handful of candidates, never hashes it), the comment rule and the type rule.
struct Rules {
  std::array<std::vector<std::string_view>, 128> byFirst;
  std::size_t longest = 0;
  Comment comment = Comment::none;
  bool types = false;

  bool isKeyword(std::string_view word) const {
    if (word.size() > longest) return false;
    for (std::string_view k : byFirst[static_cast<unsigned char>(word[0]) & 0x7F]) {
      if (k == word) return true;
    }
    return false;
  }
};

const std::array<Rules, 10>& rules() {
  static const std::array<Rules, 10> all = [] {
    std::array<Rules, 10> r;
    for (const auto& [lang, words] : keywords()) {
      Rules& x = r[static_cast<std::size_t>(lang)];
      for (const std::string& w : words) {
        x.byFirst[static_cast<unsigned char>(w[0]) & 0x7F].push_back(w);
        x.longest = std::max(x.longest, w.size());
      }
    }
    for (Lang l : {Lang::swift, Lang::rust, Lang::js, Lang::go}) {
      r[static_cast<std::size_t>(l)].comment = Comment::slashes;
      r[static_cast<std::size_t>(l)].types = true;
    }
    for (Lang l : {Lang::python, Lang::toml, Lang::yaml}) {
      r[static_cast<std::size_t>(l)].comment = Comment::hash;
    }
    r[static_cast<std::size_t>(Lang::shell)].comment = Comment::shell_hash;
    return r;
  }();
  return all;
}

// Moves past one scalar of `code` at byte `i`, counting its UTF-16 units into `u`. An
// ill-formed byte is one U+FFFD: one byte, one unit.
inline void step(std::string_view code, std::size_t& i, std::size_t& u) {
  const auto b = static_cast<unsigned char>(code[i]);
  if (b < 0x80) {
    ++i;
    ++u;
    return;
  }
  const std::size_t len = ovix::utf8::sequence_at(code, i);
  if (len == 0) {
    ++i;
    ++u;
  } else {
    i += len;
    u += len == 4 ? 2 : 1;
  }
}

}  // namespace

std::string_view rawValue(Lang lang) { return kRaw[static_cast<std::size_t>(lang)]; }

std::optional<Lang> langFromRaw(std::string_view raw) {
  for (std::size_t i = 0; i < kRaw.size(); ++i) {
    if (kRaw[i] == raw) return static_cast<Lang>(i);
  }
  return std::nullopt;
}

const std::map<Lang, std::set<std::string>>& keywords() {
  static const std::map<Lang, std::set<std::string>> table = {
      {Lang::swift,
       {"func", "let", "var", "if", "else", "guard", "return", "for", "in", "while", "switch",
        "case", "default", "struct", "class", "enum", "protocol", "extension", "import", "private",
        "public", "static", "final", "self", "Self", "true", "false", "nil", "try", "throws",
        "async", "await", "init", "where", "some", "weak", "override", "fileprivate", "internal",
        "mutating", "inout", "defer", "break", "continue", "is", "as"}},
      {Lang::rust,
       {"fn", "let", "mut", "if", "else", "match", "return", "for", "in", "while", "loop",
        "struct", "enum", "impl", "trait", "use", "mod", "pub", "crate", "self", "Self", "super",
        "true", "false", "const", "static", "where", "async", "await", "move", "ref", "dyn", "as",
        "type", "unsafe", "break", "continue"}},
      {Lang::js,
       {"function", "const", "let", "var", "if", "else", "return", "for", "of", "in", "while",
        "switch", "case", "default", "class", "extends", "import", "export", "from", "new", "this",
        "true", "false", "null", "undefined", "async", "await", "try", "catch", "throw", "typeof",
        "interface", "type"}},
      {Lang::python,
       {"def", "class", "if", "elif", "else", "return", "for", "in", "while", "import", "from",
        "as", "with", "try", "except", "raise", "True", "False", "None", "and", "or", "not",
        "lambda", "yield", "pass", "self"}},
      {Lang::shell,
       {"if", "then", "else", "fi", "for", "do", "done", "while", "case", "esac", "function",
        "export", "local", "return", "in", "echo", "cd", "set"}},
      {Lang::go,
       {"func", "package", "import", "var", "const", "type", "struct", "interface", "if", "else",
        "for", "range", "return", "go", "defer", "switch", "case", "default", "map", "chan", "nil",
        "true", "false"}},
      {Lang::json, {"true", "false", "null"}},
      {Lang::toml, {"true", "false"}},
      {Lang::yaml, {"true", "false", "null"}},
  };
  return table;
}

Lang lang(std::string_view fence) {
  const std::string l = ovix::text::to_lower(fence);
  struct Entry {
    std::string_view label;
    Lang lang;
  };
  static constexpr Entry kLabels[] = {
      {"swift", Lang::swift},     {"rust", Lang::rust},   {"rs", Lang::rust},
      {"js", Lang::js},           {"javascript", Lang::js}, {"ts", Lang::js},
      {"typescript", Lang::js},   {"jsx", Lang::js},      {"tsx", Lang::js},
      {"mjs", Lang::js},          {"py", Lang::python},   {"python", Lang::python},
      {"sh", Lang::shell},        {"bash", Lang::shell},  {"zsh", Lang::shell},
      {"shell", Lang::shell},     {"console", Lang::shell}, {"json", Lang::json},
      {"jsonl", Lang::json},      {"toml", Lang::toml},   {"yaml", Lang::yaml},
      {"yml", Lang::yaml},        {"go", Lang::go},
  };
  for (const Entry& e : kLabels) {
    if (e.label == l) return e.lang;
  }
  return Lang::plain;
}

Lang langOfPath(std::string_view path) {
  const std::string_view name = ovix::paths::last_component(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return Lang::plain;
  return lang(name.substr(dot + 1));
}

std::vector<Token> tokens(std::string_view code, Lang lang) {
  std::vector<Token> out;
  if (lang == Lang::plain || code.empty()) return out;
  const Rules& r = rules()[static_cast<std::size_t>(lang)];
  const std::size_t n = code.size();
  std::size_t i = 0;  // byte
  std::size_t u = 0;  // UTF-16 unit of byte i
  while (i < n) {
    const char c = code[i];
    const bool comment =
        (r.comment == Comment::slashes && c == '/' && i + 1 < n && code[i + 1] == '/') ||
        (r.comment == Comment::hash && c == '#') ||
        (r.comment == Comment::shell_hash && c == '#' && (i == 0 || code[i - 1] == ' '));
    if (comment) {
      const std::size_t begin = u;
      while (i < n) step(code, i, u);
      out.push_back({{begin, u}, Kind::comment});
      break;
    }
    if (c == '"' || c == '\'' || c == '`') {
      const std::size_t begin = u;
      ++i;
      ++u;
      while (i < n) {
        const char d = code[i];
        if (d == c) {
          ++i;
          ++u;
          break;
        }
        if (d == '\\') {
          ++i;
          ++u;
          if (i >= n) break;
        }
        step(code, i, u);
      }
      out.push_back({{begin, u}, Kind::string});
      continue;
    }
    const std::uint8_t k = class_of(c);
    const bool after_word = i > 0 && (class_of(code[i - 1]) & kWordChar) != 0;
    if (k == kDigit && !after_word) {
      const std::size_t begin = i;
      while (i < n && (class_of(code[i]) & kNumberChar) != 0) ++i;
      out.push_back({{u, u + (i - begin)}, Kind::number});
      u += i - begin;
      continue;
    }
    if ((k & kWordChar) != 0) {
      const std::size_t begin = i;
      while (i < n && (class_of(code[i]) & kWordChar) != 0) ++i;
      const std::string_view word = code.substr(begin, i - begin);
      const std::size_t len = i - begin;
      if (r.isKeyword(word)) {
        out.push_back({{u, u + len}, Kind::keyword});
      } else if (r.types && len >= 2 && word[0] >= 'A' && word[0] <= 'Z') {
        out.push_back({{u, u + len}, Kind::type});
      }
      u += len;
      continue;
    }
    step(code, i, u);
  }
  return out;
}

}  // namespace mox::Syntax
