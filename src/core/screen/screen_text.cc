#include "core/screen/screen_text.h"

#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "base/utf8.h"

namespace mox::ScreenText {

namespace text = ovix::text;

std::string_view wellFormed(std::string_view screen, std::string& storage) {
  if (ovix::utf8::is_valid(screen)) return screen;
  storage = ovix::utf8::lossy(screen);
  return storage;
}

std::string prepared(std::string_view line) {
  // Copied in runs between the bytes that may need a change: a NUL, or the lead byte 0xC2 of
  // a no-break space (0xC2 never continues a sequence, so 0xC2 0xA0 is always that space).
  std::string out;
  out.reserve(line.size());
  std::size_t run = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\0') {
      out.append(line.substr(run, i - run)).push_back(' ');
      run = i + 1;
    } else if (line[i] == '\xC2' && i + 1 < line.size() && line[i + 1] == '\xA0') {
      out.append(line.substr(run, i - run)).push_back(' ');
      run = ++i + 1;
    }
  }
  out.append(line.substr(run));
  return out;
}

std::vector<std::string_view> split(std::string_view t) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = t.find('\n', start);
    out.push_back(t.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) return out;
    start = nl + 1;
  }
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

Rows lines(std::string_view screen) {
  std::string storage;
  Rows out;
  for (std::string_view row : split(wellFormed(screen, storage))) out.push_back(prepared(row));
  return out;
}

std::string_view trim(std::string_view t) { return text::trim(t, text::Trim::white_space); }

bool isBlank(std::string_view t) { return trim(t).empty(); }

bool startsWith(std::string_view t, std::string_view glyph) {
  return t.starts_with(glyph) && text::is_grapheme_boundary(t, glyph.size());
}

bool endsWith(std::string_view t, std::string_view glyph) {
  return t.ends_with(glyph) && text::is_grapheme_boundary(t, t.size() - glyph.size());
}

std::optional<std::size_t> find(std::string_view t, std::string_view glyph, std::size_t from) {
  if (glyph.empty()) return std::nullopt;
  // Character boundaries found by walking on from the last place known to be one (the start
  // at first): from a boundary the walk can begin afresh, so no candidate walks the row again
  // from its start, and the glyph's end is a walk over the glyph alone.
  std::size_t known = 0;
  for (std::size_t at = t.find(glyph, from); at != std::string_view::npos;
       at = t.find(glyph, at + 1)) {
    if (!text::is_grapheme_boundary(t.substr(known), at - known)) continue;
    known = at;
    if (text::is_grapheme_boundary(t.substr(at), glyph.size())) return at;
  }
  return std::nullopt;
}

std::string removingAll(std::string_view t, std::string_view glyph) {
  std::string out;
  std::size_t start = 0;
  for (auto at = find(t, glyph); at; at = find(t, glyph, *at + glyph.size())) {
    out.append(t.substr(start, *at - start));
    start = *at + glyph.size();
  }
  out.append(t.substr(start));
  return out;
}

std::size_t leadingSpaces(std::string_view line) { return leading(line, {" "}).count; }

Leading leading(std::string_view line, std::initializer_list<std::string_view> glyphs) {
  Leading out;
  std::size_t lastSize = 0;
  for (bool more = true; more;) {
    more = false;
    for (std::string_view g : glyphs) {
      if (!g.empty() && line.substr(out.bytes).starts_with(g)) {
        out.bytes += g.size();
        ++out.count;
        lastSize = g.size();
        more = true;
        break;
      }
    }
  }
  // None of the glyphs joins the one before it, but a combining mark after the last one makes
  // that last one part of another character.
  if (out.count > 0 && !text::is_grapheme_boundary(line, out.bytes)) {
    --out.count;
    out.bytes -= lastSize;
  }
  return out;
}

std::size_t length(std::string_view t) { return text::grapheme_count(t); }

std::string_view firstCharacter(std::string_view t) { return text::grapheme_prefix(t, 1); }

text::Regex pattern(std::string_view source) {
  return text::Regex::fixed(source, text::Regex::kNone, text::kOutsideLimits);
}

}  // namespace mox::ScreenText
