#include "base/text/graphemes.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include "base/text/char_class.h"

namespace ovix::text {
namespace {

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// An ASCII control character (CR and LF among them): a character boundary always follows it,
// unless it is the CR of a CR LF pair.
bool is_ascii_control(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

icu::BreakIterator* thread_iterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return iterator.get();
}

// Calls emit(offset) for every character boundary after 0, in order, ending with text.size();
// stops early when emit returns false.
//
// ASCII stretches are walked by byte: between two ASCII bytes there is a boundary unless they
// are CR LF. ICU walks from the last ASCII character before a non-ASCII byte (it may take
// combining marks) until a boundary that is followed by an ASCII byte, where the byte walk takes
// over again. That hand-over is exact: the rules that look further back than one character
// (regional-indicator pairs, emoji joined by U+200D) never involve an ASCII character.
constexpr std::size_t kBlock = 4096;

template <typename Emit>
void walk(std::string_view text, Emit&& emit) {
  const std::size_t size = text.size();
  std::size_t pos = 0;
  while (pos < size) {
    if (is_ascii(text[pos])) {
      // A stretch is read a block at a time, so a caller that stops early never pays for the
      // rest of a long ASCII text.
      std::size_t p = pos;
      const std::size_t block_end = size - pos > kBlock ? pos + kBlock : size;
      while (p < block_end && is_ascii(text[p])) ++p;
      if (p < size && is_ascii(text[p])) {
        // The block ended inside the stretch: the boundaries up to p are settled, since the
        // byte after p is ASCII as well.
        for (std::size_t i = pos + 1; i <= p; ++i) {
          if (text[i] == '\n' && text[i - 1] == '\r') continue;
          if (!emit(i)) return;
        }
        pos = p;
        continue;
      }
      // The last boundary this stretch can settle: the end of the text, or the start of the
      // ASCII character before the non-ASCII byte (after a control, the non-ASCII byte itself).
      std::size_t settled = p;
      if (p < size && !is_ascii_control(text[p - 1])) settled = p - 1;
      for (std::size_t i = pos + 1; i <= settled; ++i) {
        if (i < size && text[i] == '\n' && text[i - 1] == '\r') continue;
        if (!emit(i)) return;
      }
      if (settled == size) return;
      pos = settled;
    }
    // ICU from `pos`, a boundary at which a non-ASCII character or the ASCII character before
    // one begins.
    icu::BreakIterator* bi = thread_iterator();
    const std::string_view rest = text.substr(pos);
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, rest.data(), static_cast<int64_t>(rest.size()), &status);
    if (bi != nullptr && U_SUCCESS(status)) bi->setText(&ut, status);
    if (bi == nullptr || U_FAILURE(status)) {
      // No break iterator: fall back to one character per scalar rather than fail.
      utext_close(&ut);
      char32_t c;
      while (pos < size) {
        pos += scalar_at(text, pos, c);
        if (!emit(pos)) return;
      }
      return;
    }
    bool handed_over = false;
    for (int32_t b = bi->next(); b != icu::BreakIterator::DONE; b = bi->next()) {
      const std::size_t at = pos + static_cast<std::size_t>(b);
      if (!emit(at)) {
        utext_close(&ut);
        return;
      }
      if (at < size && is_ascii(text[at])) {
        pos = at;
        handed_over = true;
        break;
      }
    }
    utext_close(&ut);
    if (!handed_over) return;
  }
}

}  // namespace

std::size_t grapheme_count(std::string_view text) {
  std::size_t n = 0;
  walk(text, [&](std::size_t) {
    ++n;
    return true;
  });
  return n;
}

std::string_view grapheme_prefix(std::string_view text, std::size_t n) {
  if (n == 0) return text.substr(0, 0);
  std::size_t seen = 0;
  std::size_t end = text.size();
  walk(text, [&](std::size_t at) {
    if (++seen < n) return true;
    end = at;
    return false;
  });
  return text.substr(0, end);
}

bool has_graphemes(std::string_view text, std::size_t n) {
  if (text.size() < n) return false;  // a character takes at least one byte
  return grapheme_count(grapheme_prefix(text, n)) == n;
}

GraphemeCut grapheme_cut(std::string_view text, std::size_t n) {
  GraphemeCut cut;
  std::size_t end = n == 0 ? 0 : text.size();
  walk(text, [&](std::size_t at) {
    if (++cut.count == n) end = at;
    return true;
  });
  cut.head = text.substr(0, end);
  return cut;
}

std::string_view grapheme_suffix(std::string_view text, std::size_t n) {
  if (n == 0) return text.substr(text.size());
  // Two walks rather than a list of every boundary, so a long text costs no memory.
  const std::size_t chars = grapheme_count(text);
  if (n >= chars) return text;
  std::size_t seen = 0;
  std::size_t start = 0;
  walk(text, [&](std::size_t at) {
    start = at;
    return ++seen < chars - n;
  });
  return text.substr(start);
}

std::string grapheme_clip(std::string_view text, std::size_t max, std::string_view mark) {
  if (max == 0) return {};
  // Only the first max + 1 characters decide, so a long text is not walked to its end.
  const std::string_view head = grapheme_prefix(text, max + 1);
  if (head.size() == text.size() && grapheme_count(head) <= max) return std::string(text);
  std::string out(grapheme_prefix(head, max - 1));
  out += mark;
  return out;
}

std::vector<std::size_t> grapheme_boundaries(std::string_view text) {
  std::vector<std::size_t> out{0};
  walk(text, [&](std::size_t at) {
    out.push_back(at);
    return true;
  });
  return out;
}

bool is_grapheme_boundary(std::string_view text, std::size_t pos) {
  if (pos == 0 || pos >= text.size()) return pos == 0 || pos == text.size();
  bool found = false;
  walk(text, [&](std::size_t at) {
    if (at == pos) found = true;
    return at < pos;
  });
  return found;
}

std::vector<std::string_view> graphemes(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  walk(text, [&](std::size_t at) {
    out.push_back(text.substr(start, at - start));
    start = at;
    return true;
  });
  return out;
}

void for_each_grapheme(std::string_view text, const std::function<bool(std::string_view)>& fn) {
  std::size_t start = 0;
  walk(text, [&](std::size_t at) {
    const bool more = fn(text.substr(start, at - start));
    start = at;
    return more;
  });
}

}  // namespace ovix::text
