// Link-card reading done the obvious way, with ICU's search and the patterns as written, for
// the tests and the fuzz target to hold URLCard::parse and URLCard::unescape against. Slow on
// hostile pages (that is why the library does not read pages this way): keep its texts short.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "base/text/regex.h"
#include "base/utf8.h"
#include "core/text/url_card.h"

namespace mox::card_reference {

using ovix::text::Regex;

// Each named reference is replaced throughout the text before the next one is looked for, so the
// order of the table affects the result: "&amp;lt;" first becomes "&lt;" and then "<". Numeric
// references come last and also see what "&amp;" produced.
inline std::string unescape(std::string_view s) {
  std::string text(s);
  const std::pair<std::string, std::string> plain[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
      {"&#39;", "'"}, {"&#x27;", "'"}, {"&apos;", "'"}, {"&nbsp;", " "}};
  for (const auto& [from, to] : plain) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
      out += text.substr(at, hit - at) + to;
      // Resuming behind the hit keeps a pass from reading its own output: "&amp;amp;" becomes
      // "&amp;" and stays so.
      at = hit + from.size();
    }
    text = out + text.substr(at);
  }
  static const Regex numeric = Regex::fixed("&#(x?)([0-9a-fA-F]+);");
  const auto matches = numeric.all(text);
  // Going from last to first keeps the ranges of the remaining matches valid, since a replacement
  // changes the length of the text behind them only.
  for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
    const bool hex = !m->group(text, 1).empty();
    const std::string digits(m->group(text, 2));
    unsigned long long value = 0;
    bool ok = digits.size() <= 16;
    for (char c : digits) {
      // The pattern lets hex letters through even without an "x"; such a digit gets -1 here, so
      // "&#1F;" stays as written. In hex, setting bit 0x20 folds the case: "F" becomes "f", which
      // gives 15.
      int d = (c >= '0' && c <= '9') ? c - '0' : (hex ? (c | 0x20) - 'a' + 10 : -1);
      if (d < 0) ok = false;
      value = value * (hex ? 16 : 10) + static_cast<unsigned>(d < 0 ? 0 : d);
      if (value > 0xFFFFFFFFull) ok = false;
    }
    // Surrogates and values beyond Unicode are not characters, so the reference is left in the
    // text.
    if (!ok || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) continue;
    std::string ch;
    ovix::utf8::append(ch, static_cast<char32_t>(value));
    text.replace(m->range().begin, m->range().size(), ch);
  }
  return text;
}

inline std::string cleaned(std::string_view text, std::size_t max) {
  std::string out;
  std::string word;
  // Writes the space before a word, not after it, so the result has none at either end: "  a \n b
  // " gives "a b".
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
  };
  ovix::text::for_each_scalar(text, [&](char32_t c, std::size_t pos, std::size_t len) {
    if (ovix::text::is_white_space_or_line_end(c)) {
      flush();
    } else {
      word += text.substr(pos, len);
    }
  });
  flush();
  // The cut comes after the blanks are collapsed, so max counts the characters that are shown.
  return std::string(ovix::text::grapheme_prefix(out, max));
}

inline URLCard::Fields parse(std::string_view html) {
  std::string page(ovix::text::grapheme_prefix(html, 524288));
  if (!ovix::utf8::is_valid(page)) page = ovix::utf8::lossy(page);
  static const Regex meta_tag = Regex::fixed(R"(<meta\b[^>]*>)", Regex::kCaseInsensitive);
  static const Regex key_re =
      Regex::fixed(R"((?:property|name)\s*=\s*["']?([\w:.-]+))", Regex::kCaseInsensitive);
  static const Regex double_re = Regex::fixed(R"re(content\s*=\s*"([^"]*)")re", Regex::kCaseInsensitive);
  static const Regex single_re = Regex::fixed(R"re(content\s*=\s*'([^']*)')re", Regex::kCaseInsensitive);
  static const Regex title_re =
      Regex::fixed(R"(<title[^>]*>([\s\S]*?)</title>)", Regex::kCaseInsensitive);
  std::map<std::string, std::string> meta;
  for (const auto& m : meta_tag.all(page)) {
    const std::string tag(m.group(page, 0));
    const auto key = key_re.first(tag);
    if (!key) continue;
    // Double quotes are tried first wherever they stand in the tag; single quotes count only if
    // there are none.
    auto value = double_re.first(tag);
    if (!value) value = single_re.first(tag);
    if (!value) continue;
    // emplace keeps the first value of a repeated key. Lower case lets the lookups below find
    // "OG:Title".
    meta.emplace(ovix::text::to_lower(key->group(tag, 1)), unescape(value->group(tag, 1)));
  }
  // The order of the keys decides, not their order on the page. A value that is present but empty
  // counts as found, so an empty og:title keeps the title element from being used. The pointer
  // stays valid because meta no longer changes.
  auto get = [&](std::initializer_list<const char*> keys) -> const std::string* {
    for (const char* k : keys) {
      if (auto it = meta.find(k); it != meta.end()) return &it->second;
    }
    return nullptr;
  };
  URLCard::Fields f;
  if (const std::string* t = get({"og:title", "twitter:title"})) {
    f.title = cleaned(*t, 200);
  } else if (auto m = title_re.first(page)) {
    // Meta values were unescaped when stored; the title element is still raw.
    f.title = cleaned(unescape(m->group(page, 1)), 200);
  }
  if (const std::string* d = get({"og:description", "twitter:description", "description"})) {
    f.description = cleaned(*d, 300);
  }
  if (const std::string* s = get({"og:site_name"})) f.site = cleaned(*s, 60);
  if (const std::string* i = get({"og:image", "og:image:url", "twitter:image"})) {
    // Only trimmed: collapsing or shortening would change the address.
    f.image = std::string(ovix::text::trim(*i, ovix::text::Trim::white_space));
  }
  return f;
}

}  // namespace mox::card_reference
