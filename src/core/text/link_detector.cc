/*
 * Finds links by looking for each colon and working outwards from it: back over the scheme, then
 * forward over the body. A candidate has to pass the letter-or-digit test before its full extent
 * is read, and then URL::parse decides whether it is reported. The scan resumes at the end of the
 * candidate, so matches come out in order and cannot overlap.
 */
#include "core/text/link_detector.h"

#include "base/text/char_class.h"
#include "base/utf8.h"

namespace mox::LinkDetector {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool in_scheme(char c) {
  return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool equals_folded(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The end of a link's body that starts at `pos`; with `stops`, also at the first of them.
std::size_t body_end(std::string_view text, std::size_t pos, std::string_view stops = {}) {
  while (pos < text.size()) {
    const char b = text[pos];
    if (b == '<' || b == '>' || b == '"' || stops.find(b) != std::string_view::npos) break;
    char32_t c;
    const std::size_t len = ovix::utf8::sequence_at(text, pos, &c);
    if (len == 0) break;
    if (ovix::text::is_white_space_or_line_end(c) || ovix::text::is_control(c)) break;
    pos += len;
  }
  return pos;
}

bool holds_letter_or_digit(std::string_view text) {
  bool found = false;
  ovix::text::for_each_scalar(text, [&](char32_t c, std::size_t, std::size_t) {
    if (ovix::text::is_letter(c) || ovix::text::is_number(c)) found = true;
  });
  return found;
}

}  // namespace

std::vector<Match> links(std::string_view text) {
  std::vector<Match> out;
  std::size_t from = 0;  // no link starts before it
  for (std::size_t colon = text.find(':'); colon != std::string_view::npos;
       colon = text.find(':', colon + 1)) {
    if (colon < from) continue;
    std::size_t start = colon;
    while (start > from && in_scheme(text[start - 1])) --start;
    while (start < colon && !is_alpha(text[start])) ++start;
    if (start == colon) continue;
    const std::string_view scheme = text.substr(start, colon - start);
    std::size_t body;
    std::string_view must_hold;
    if (text.substr(colon + 1).starts_with("//")) {
      // Only the authority is read before the link is known to be one, so a run of failed
      // candidates costs one pass.
      body = colon + 3;
      must_hold = text.substr(body, body_end(text, body, "/?#") - body);
    } else if (equals_folded(scheme, "mailto")) {
      body = colon + 1;
      must_hold = text.substr(body, body_end(text, body) - body);
    } else {
      continue;
    }
    if (!holds_letter_or_digit(must_hold)) continue;
    const std::size_t end = body_end(text, body);
    if (auto url = URL::parse(text.substr(start, end - start))) {
      out.push_back(Match{{start, end}, std::move(*url)});
    }
    from = end;
    colon = end == 0 ? 0 : end - 1;
  }
  return out;
}

}  // namespace mox::LinkDetector
