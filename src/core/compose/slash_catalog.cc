/*
 * Turns program text and Markdown files into slash commands and ranks a command list against typed
 * text. builtins walks from one record head to the next, bounds the text that belongs to the
 * record and hands it to record, which picks values out by plain substring search. When a name
 * turns up again, richness decides which record stays. fromMarkdown goes line by line and shares
 * only trimming and UTF-8 repair with the scan. Nothing is kept between calls, and values are
 * copied out of the text passed in.
 */
#include "core/compose/slash_catalog.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>

#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "base/utf8.h"
#include "core/screen/screen_text.h"

namespace mox::SlashCatalog {
namespace {

constexpr std::string_view kRecordHead = "name:\"";
constexpr std::size_t kNameMin = 2;   // a letter and at least one more
constexpr std::size_t kNameMax = 31;  // a letter and at most thirty more
constexpr std::size_t kRestMax = 400;
constexpr std::size_t kDescriptionMax = 160;

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || c == '-';
}

std::string well_formed(std::string text) {
  return ovix::utf8::is_valid(text) ? text : ovix::utf8::lossy(text);
}

// A quoted value read from just after its opening quote: a backslash is dropped and the
// character after it taken as it is; the first unescaped quote ends it. Nothing when the text
// ends first.
std::optional<std::string> quoted(std::string_view text, std::size_t from) {
  std::string value;
  std::size_t pos = from;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"') return well_formed(std::move(value));
    // Escapes are not interpreted: a backslash and "n" give the letter n, and an escaped quote
    // gives a plain quote that does not end the value.
    if (c == '\\') {
      ++pos;
      if (pos >= text.size()) return std::nullopt;
    }
    char32_t scalar;
    const std::size_t len = ovix::text::scalar_at(text, pos, scalar);
    value.append(text.substr(pos, len));
    pos += len;
  }
  return std::nullopt;
}

// The 2 skips the colon and the opening quote. An empty value comes back as an empty string, while
// a missing key or an unclosed quote gives nothing.
std::optional<std::string> field(std::string_view rest, std::string_view key) {
  const std::size_t at = rest.find(std::string(key) + ":\"");
  if (at == std::string_view::npos) return std::nullopt;
  return quoted(rest, at + key.size() + 2);
}

std::string_view trim_chars(std::string_view s, std::string_view set) {
  const std::size_t first = s.find_first_not_of(set);
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(set);
  return s.substr(first, last - first + 1);
}

// Splits the text between `key:[` and the next "]" at commas, then trims blanks and quotes, so
// aliases:["h", "help"] gives h and help. A missing key or bracket gives an empty list, and empty
// pieces are left out.
std::vector<std::string> list(std::string_view rest, std::string_view key) {
  std::vector<std::string> items;
  const std::size_t at = rest.find(std::string(key) + ":[");
  if (at == std::string_view::npos) return items;
  const std::size_t open = at + key.size() + 2;
  const std::size_t close = rest.find(']', open);
  if (close == std::string_view::npos) return items;
  std::string_view inside = rest.substr(open, close - open);
  while (!inside.empty()) {
    const std::size_t comma = inside.find(',');
    const std::string_view piece = inside.substr(0, comma);
    const std::string_view item = trim_chars(piece, " \"");
    if (!item.empty()) items.push_back(well_formed(std::string(item)));
    // The last piece has no comma after it; going on would add 1 to npos, which wraps to 0, remove
    // nothing and loop forever.
    if (comma == std::string_view::npos) break;
    inside.remove_prefix(comma + 1);
  }
  return items;
}

// Ranks records that share a name. A hint, one alias, no picker and a description of 85 characters
// give 2 + 1 + 0 + 2 = 5, since only full 40s count.
int64_t richness(const SlashCommand& c) {
  return (c.argumentHint ? 2 : 0) + static_cast<int64_t>(c.aliases.size()) + (c.picker ? 1 : 0) +
         static_cast<int64_t>(ovix::text::grapheme_count(c.description) / 40);
}

// The command of one record, or nothing when the record is hidden or has no description.
std::optional<SlashCommand> record(std::string_view name, std::string_view rest) {
  if (rest.find("isHidden:!0") != std::string_view::npos) return std::nullopt;
  const std::size_t key = rest.find("description:\"");
  if (key == std::string_view::npos) return std::nullopt;
  // 13 is the length of the key with its colon and opening quote. If the closing quote lies beyond
  // the text cut out by builtins, quoted gives nothing and the record is dropped.
  std::optional<std::string> description = quoted(rest, key + 13);
  if (!description || description->empty()) return std::nullopt;
  SlashCommand c;
  c.name = std::string(name);
  c.description = std::move(*description);
  c.argumentHint = field(rest, "argumentHint");
  c.aliases = list(rest, "aliases");
  c.picker = rest.find("type:\"local-jsx\"") != std::string_view::npos ||
             rest.find("ink:!0") != std::string_view::npos;
  c.source = std::string(kBuiltinSource);
  return c;
}

}  // namespace

std::vector<SlashCommand> builtins(std::string_view text) {
  std::map<std::string, std::pair<SlashCommand, int64_t>, std::less<>> kept;
  std::size_t pos = 0;
  while (true) {
    const std::size_t at = text.find(kRecordHead, pos);
    if (at == std::string_view::npos) break;
    // Set before the checks, so a head that fails one is passed by a single byte and the search
    // goes on inside the rejected text.
    pos = at + 1;
    const std::size_t name_begin = at + kRecordHead.size();
    if (name_begin >= text.size() || text[name_begin] < 'a' || text[name_begin] > 'z') continue;
    // The run may grow to 32 characters, one over the limit, so that a name that is too long is
    // refused below instead of being cut.
    std::size_t name_end = name_begin + 1;
    // The quote after the name is outside the name's characters, so the name is the whole run.
    while (name_end < text.size() && name_end - name_begin <= kNameMax &&
           is_name_char(text[name_end])) {
      ++name_end;
    }
    const std::size_t length = name_end - name_begin;
    if (length < kNameMin || length > kNameMax) continue;
    if (name_end + 1 >= text.size() || text[name_end] != '"' || text[name_end + 1] != ',') continue;
    const std::size_t rest_begin = name_end + 2;
    std::size_t rest_end = rest_begin;
    for (std::size_t chars = 0; chars < kRestMax && rest_end < text.size(); ++chars) {
      if (text[rest_end] == '}' || text[rest_end] == '\n') break;
      char32_t scalar;
      rest_end += ovix::text::scalar_at(text, rest_end, scalar);
    }
    pos = rest_end;  // matches do not overlap
    const std::string_view name = text.substr(name_begin, length);
    std::optional<SlashCommand> c = record(name, text.substr(rest_begin, rest_end - rest_begin));
    if (!c) continue;
    // Computed before the command is moved into the map. Only a strictly richer record replaces
    // the kept one, so the first of equals stays.
    const int64_t rich = richness(*c);
    auto found = kept.find(name);
    if (found == kept.end()) {
      kept.emplace(std::string(name), std::make_pair(std::move(*c), rich));
    } else if (rich > found->second.second) {
      found->second = {std::move(*c), rich};
    }
  }
  std::vector<SlashCommand> out;
  out.reserve(kept.size());
  for (auto& [name, entry] : kept) out.push_back(std::move(entry.first));
  return out;
}

SlashCommand fromMarkdown(std::string_view text, std::string_view fallbackName,
                          std::string_view source) {
  using ovix::text::Trim;
  const std::vector<std::string_view> lines = ScreenText::split(text);
  constexpr std::string_view kValueTrim = " \"'";
  SlashCommand c;
  c.name = std::string(fallbackName);
  std::string description;
  // front() needs at least one line from split. With an opening "---" but no closing one, every
  // remaining line is read as front matter.
  if (ovix::text::trim(lines.front(), Trim::white_space) == "---") {
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::string_view line = lines[i];
      if (ovix::text::trim(line, Trim::white_space) == "---") break;
      if (line.starts_with("name:")) {
        // An empty value leaves the fallback name in place. Keys count only at the very start of a
        // line, and a later non-empty name overwrites an earlier one.
        const std::string_view name = trim_chars(line.substr(5), kValueTrim);
        if (!name.empty()) c.name = std::string(name);
      }
      if (line.starts_with("description:")) {
        description = std::string(trim_chars(line.substr(12), kValueTrim));
      }
      if (line.starts_with("argument-hint:")) {
        c.argumentHint = std::string(trim_chars(line.substr(14), kValueTrim));
      }
    }
  }
  if (description.empty()) {
    for (std::string_view line : lines) {
      const std::string_view t = ovix::text::trim(line, Trim::white_space);
      if (t.empty() || t == "---" || t.starts_with("#")) continue;
      description = std::string(line);
      break;
    }
  }
  c.description = well_formed(std::string(ovix::text::grapheme_prefix(description, kDescriptionMax)));
  c.name = well_formed(std::move(c.name));
  if (c.argumentHint) c.argumentHint = well_formed(std::move(*c.argumentHint));
  c.source = std::string(source);
  return c;
}

std::vector<SlashCommand> match(std::string_view typed, const std::vector<SlashCommand>& commands,
                                int64_t limit) {
  const std::size_t cap = limit < 0 ? 0 : static_cast<std::size_t>(limit);
  std::vector<SlashCommand> out;
  const std::string lowered = ovix::text::to_lower(typed);
  if (lowered.empty()) {
    for (std::size_t i = 0; i < commands.size() && out.size() < cap; ++i) out.push_back(commands[i]);
    return out;
  }
  // Shared by the three groups, so a command that fits several appears once, in the earliest. For
  // "re", "review" comes first, "clear" with the alias "reset" second and "core" third; all draw
  // on the same cap, so a limit of 2 drops "core".
  std::vector<bool> taken(commands.size(), false);
  auto group = [&](auto&& fits) {
    for (std::size_t i = 0; i < commands.size() && out.size() < cap; ++i) {
      if (taken[i] || !fits(commands[i])) continue;
      taken[i] = true;
      out.push_back(commands[i]);
    }
  };
  group([&](const SlashCommand& c) { return c.name.starts_with(lowered); });
  group([&](const SlashCommand& c) {
    return std::any_of(c.aliases.begin(), c.aliases.end(),
                       [&](const std::string& a) { return a.starts_with(lowered); });
  });
  group([&](const SlashCommand& c) { return c.name.find(lowered) != std::string::npos; });
  return out;
}

}  // namespace mox::SlashCatalog
