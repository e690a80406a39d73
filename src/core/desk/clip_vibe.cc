/*
 * Builds a list of text parts and joins them into one line, leaving early with a fixed line when
 * there is neither an image nor text. The origin and the source host come first; then one of three
 * branches adds the kind, the age and whatever preview may be shown. The age is worked out once,
 * before the branches, because its text goes into the line while its stale flag becomes `suspect`.
 */
#include "core/desk/clip_vibe.h"

#include <algorithm>
#include <cmath>

#include "base/saturating.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "base/utf8.h"
#include "core/common/url.h"
#include "core/text/paste_document.h"
#include "core/text/paste_lines.h"
#include "core/text/secret_sniff.h"

namespace mox {
namespace {

constexpr std::string_view kSeparator = " \u00b7 ";

// The flag latches because the callback returns nothing that could end the walk early.
bool holds_control(std::string_view text) {
  bool found = false;
  ovix::text::for_each_scalar(text, [&](char32_t c, std::size_t, std::size_t) {
    found = found || ovix::text::is_control(c) || ovix::text::is_line_end(c);
  });
  return found;
}

// The source page's host: upper case, without a leading "www."; nothing when the address does
// not read, has no host, or its host would break the line.
std::optional<std::string> source_host(std::string_view address) {
  const std::optional<URL> url = URL::parse(address);
  if (!url || !url->hasHost()) return std::nullopt;
  std::string_view host = *url->host;
  if (host.starts_with("www.")) host.remove_prefix(4);
  if (host.empty() || !ovix::utf8::is_valid(host) || holds_control(host)) return std::nullopt;
  return ovix::text::to_upper(host);
}

struct Age {
  std::string text;
  bool stale = false;
};

Age age_of(std::optional<double> changedAt, double now) {
  // An unknown time becomes NaN, so the single isfinite test below covers it together with NaN or
  // infinite times.
  const double age = changedAt ? now - *changedAt : NAN;
  if (!std::isfinite(age)) return {"BEFORE MOX STARTED", true};
  Age out;
  // A negative age, from a change time later than `now`, also lands here.
  if (age < 60) {
    out.text = "JUST NOW";
  } else if (age < 3600) {
    out.text = std::to_string(ovix::saturating_int(age / 60)) + "M AGO";
  } else {
    out.text = std::to_string(ovix::saturating_int(age / 3600)) + "H AGO";
  }
  // The comparison is strict: an age of exactly 600 seconds is not yet stale.
  out.stale = age > ClipVibe::staleAfter;
  return out;
}

bool has(const std::vector<std::string>& types, std::string_view type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += kSeparator;
    out += p;
  }
  return out;
}

}  // namespace

const std::vector<std::string_view>& ClipVibe::imageTypes() {
  static const std::vector<std::string_view> types = {
      "public.png", "public.tiff", "public.jpeg", "public.heic", "com.compuserve.gif"};
  return types;
}

ClipVibe ClipVibe::read(std::optional<std::string_view> text, const std::vector<std::string>& types,
                        std::optional<std::string_view> sourceURL, std::optional<double> changedAt,
                        double now) {
  const bool image = std::any_of(types.begin(), types.end(), [](const std::string& t) {
    const auto& known = imageTypes();
    return std::find(known.begin(), known.end(), t) != known.end();
  });
  const bool no_text = !text || text->empty();
  // Returns before the age is considered, so an empty pasteboard is not suspect even when its
  // change time is unknown.
  if (!image && no_text) return ClipVibe{"CLIP \u00b7 EMPTY", false};

  std::vector<std::string> parts = {"CLIP", has(types, remoteType) ? "REMOTE" : "THIS MAC"};
  if (sourceURL) {
    if (std::optional<std::string> host = source_host(*sourceURL)) parts.push_back(*host);
  }
  const Age age = age_of(changedAt, now);

  // An image accompanied by text is not labelled IMAGE; it goes on to the branches below.
  if (image && no_text) {
    parts.insert(parts.end(), {"IMAGE", age.text, "\u2318V \u2192 [image: \u2026]"});
  } else if (has(types, SecretSniff::concealedType)) {
    // The text is not examined on this path, so neither a line count nor a document hint appears.
    parts.insert(parts.end(), {"CONCEALED", age.text});
  } else {
    const std::string_view trimmed =
        ovix::text::trim(*text, ovix::text::Trim::white_space_and_line_ends);
    const std::int64_t lines = PasteLines::count(trimmed);
    parts.push_back(std::to_string(lines) + (lines == 1 ? " LINE" : " LINES"));
    parts.push_back(age.text);
    if (PasteDocument::isDocument(*text)) parts.push_back("\u2318V \u2192 DOCUMENT");
    std::string_view first;
    PasteLines::each(trimmed, [&](std::string_view line) {
      first = line;
      return line.empty();
    });
    const std::string_view shown = ovix::text::trim(first, ovix::text::Trim::white_space);
    // Judged on the whole first line, before the cut to 60 clusters, so a long credential is not
    // tested by its head alone.
    if (!shown.empty() && (SecretSniff::matchesShape(shown) || SecretSniff::randomLooking(shown))) {
      parts.push_back("CONCEALED");
    } else {
      std::string preview = ovix::text::grapheme_clip(first, 60);
      // Clipping first means that only the kept piece has to be repaired, not the whole line.
      if (!ovix::utf8::is_valid(preview)) preview = ovix::utf8::lossy(preview);
      parts.push_back("\u201c" + preview + "\u201d");
    }
  }
  return ClipVibe{joined(parts), age.stale};
}

}  // namespace mox
