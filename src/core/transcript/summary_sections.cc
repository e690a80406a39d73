/*
 * Cuts a written summary into titled sections and turns one section at a time into a JSON frame of
 * bounded size. sections() walks the text by line, tries numbered() and then marked() to find
 * headings, and puts other lines in the body of the latest section. project() picks the result by
 * the normalised title and prepares the text in a fixed order: code blocks out, home shortened,
 * secrets redacted, then cut to the limit. No state is kept between calls.
 */
#include "core/transcript/summary_sections.h"

#include <algorithm>
#include <array>

#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/utf8.h"
#include "core/transcript/secret_scrub.h"
#include "core/transcript/transcript_digest.h"

namespace mox::TranscriptOrient {
namespace {

using Json = nlohmann::json;
using ovix::text::Trim;

// `key` is compared with normalised titles, so it must be lower case and hold no "("; it also goes
// out as the frame's "section" value.
struct Known {
  std::string_view key;
  std::size_t limit;
};
// The array size must equal the number of entries: a spare slot would hold an empty key, which is
// a prefix of every title. No key here is a prefix of another, so the order decides nothing until
// such a key is added.
constexpr std::array<Known, 11> kKnown = {{
    {"what this work is for", 1500},
    {"primary request", 2000},
    {"errors", 1500},
    {"problem solving", 1500},
    {"pending tasks", 1500},
    {"current work", 2000},
    {"optional next step", 1000},
    {"next step", 1000},
    {"key technical concepts", 600},
    {"all user messages", 1500},
    {"user requests", 1500},
}};

// One element per code point, so that the indexes and length checks of numbered() and marked()
// count code points rather than bytes.
std::u32string scalars(std::string_view text) {
  std::u32string out;
  ovix::text::for_each_scalar(text, [&](char32_t c, std::size_t, std::size_t) { out.push_back(c); });
  return out;
}

std::string utf8_of(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) ovix::utf8::append(out, c);
  return out;
}

bool is_space(char32_t c) { return ovix::text::is_white_space_or_line_end(c); }

// White space that continues the run after a heading's marker: a vertical tab or a next-line
// code point ends it.
bool continues_run(char32_t c) { return is_space(c) && c != 0x0B && c != 0x85; }

// sections() splits at "\n" only, so a line may still hold one of the other breaks; marked()
// refuses a title that does.
bool is_line_break(char32_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// The end of the white-space run that starts at `i`.
std::size_t run_end(std::u32string_view s, std::size_t i) {
  while (i < s.size() && continues_run(s[i])) ++i;
  return i;
}

// A title that begins at `start`, right after the white-space run [run_begin, start): when it
// is shorter than 2 it takes in white space before it, one code point at a time, but never the
// run's first.
std::u32string_view widened(std::u32string_view s, std::size_t run_begin, std::size_t start,
                            std::size_t end) {
  // In "1.  A:" the run begins at 2, the title at 4 and the colon is at 5: `from` steps back to 3
  // and gives " A", two code points. With a single space it cannot move, and "A" is refused as too
  // short.
  std::size_t from = start;
  while (end - from < 2 && from > run_begin + 1) --from;
  return s.substr(from, end - from);
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

}  // namespace

std::string_view formName(Form form) {
  switch (form) {
    case Form::numbered:
      return "numbered";
    case Form::markdown:
      return "markdown";
    case Form::freeform:
      return "freeform";
  }
  return "freeform";
}

std::optional<std::string> numbered(std::string_view line) {
  const std::u32string s = scalars(line);
  std::size_t i = 0;
  while (i < s.size() && is_ascii_digit(s[i])) ++i;
  if (i == 0 || i >= s.size() || s[i] != '.') return std::nullopt;
  const std::size_t run_begin = i + 1;
  const std::size_t start = run_end(s, run_begin);
  if (start == run_begin) return std::nullopt;
  // The first colon decides: "2. Errors: none" has text after it and is no heading, and neither is
  // "2. Scope: errors:".
  const std::size_t colon = s.find(U':', start);
  if (colon == std::u32string::npos) return std::nullopt;
  if (!std::all_of(s.begin() + static_cast<std::ptrdiff_t>(colon) + 1, s.end(), is_space)) {
    return std::nullopt;
  }
  const std::u32string_view title = widened(s, run_begin, start, colon);
  if (title.size() < 2 || title.size() > 80) return std::nullopt;
  return utf8_of(title);
}

std::optional<std::pair<std::string, bool>> marked(std::string_view line) {
  const std::u32string s = scalars(line);
  std::size_t i = 0;
  while (i < s.size() && s[i] == '#') ++i;
  if (i < 1 || i > 4) return std::nullopt;
  const std::size_t run_begin = i;
  const std::size_t start = run_end(s, run_begin);
  if (start == run_begin) return std::nullopt;
  const std::u32string_view heading = std::u32string_view(s).substr(start);

  // "<digits>. <rest>": the rest is the title.
  std::size_t d = 0;
  while (d < heading.size() && is_ascii_digit(heading[d])) ++d;
  if (d > 0 && d < heading.size() && heading[d] == '.') {
    // White space must follow the dot, so "## 3.5 Notes" is not split and becomes the freeform
    // title "3.5 Notes".
    const std::size_t rest = run_end(heading, d + 1);
    if (rest > d + 1) {
      const std::u32string_view title = heading.substr(rest);
      if (title.size() <= 80 && std::none_of(title.begin(), title.end(), is_line_break)) {
        return std::make_pair(utf8_of(title), true);
      }
    }
  }
  // A numbered heading whose rest is too long or holds a line break comes here too, and fails
  // again because this title contains that rest.
  const std::u32string_view title = widened(s, run_begin, start, s.size());
  if (title.size() >= 2 && title.size() <= 80 &&
      std::none_of(title.begin(), title.end(), is_line_break)) {
    return std::make_pair(utf8_of(title), false);
  }
  return std::nullopt;
}

// At most one of in_fence and in_reminder holds at a time: a reminder tag inside a fence is plain
// body text, and a fence marker inside a reminder opens no fence.
std::vector<Section> sections(std::string_view text) {
  std::vector<Section> out;
  bool in_fence = false;
  bool in_reminder = false;
  auto add = [&](std::string_view line) {
    if (!out.empty()) out.back().body.emplace_back(line);
  };
  std::size_t at = 0;
  for (bool more = true; more;) {
    std::size_t end = text.find('\n', at);
    more = end != std::string_view::npos;
    if (!more) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string trimmed = trimStart(line);

    if (!in_fence) {
      // Tested before the reminder state, so this line ends the text even inside an open reminder;
      // inside a fence it is ordinary body.
      if (starts_with(trimmed, "If you need specific details")) return out;
      if (in_reminder || starts_with(trimmed, "<system-reminder>")) {
        // A reminder closed on its opening line leaves the state false, so the next line is read
        // normally.
        in_reminder = line.find("</system-reminder>") == std::string_view::npos;
        add(line);
        continue;
      }
    }
    if (starts_with(trimmed, "```")) {
      in_reminder = false;
      in_fence = !in_fence;
      add(line);
      continue;
    }
    if (in_fence) {
      add(line);
      continue;
    }
    if (auto title = numbered(line)) {
      out.push_back({std::move(*title), Form::numbered, {}});
    } else if (auto heading = marked(line)) {
      out.push_back({std::move(heading->first), heading->second ? Form::markdown : Form::freeform, {}});
    } else {
      add(line);
    }
  }
  return out;
}

// "Errors and Fixes (3)" becomes "errors and fixes": trimming comes after the cut, which leaves
// the space that stood before the bracket.
std::string normalise(std::string_view title) {
  const std::string lower = ovix::text::to_lower(title);
  return trim(std::string_view(lower).substr(0, lower.find('(')));
}

std::string trim(std::string_view text) {
  return std::string(ovix::text::trim(text, Trim::white_space_and_line_ends));
}

std::string trimStart(std::string_view text) {
  return std::string(ovix::text::trim_start(text, Trim::white_space_and_line_ends));
}

// The opening fence writes the placeholder and the closing one writes nothing, so the lines a,
// fence, x, fence, b give "a\n[code omitted]\nb".
std::string unfence(const std::vector<std::string>& lines) {
  std::string out;
  bool in_block = false;
  bool first = true;
  for (const std::string& line : lines) {
    const bool fence = starts_with(trimStart(line), "```");
    if (in_block) {
      if (fence) in_block = false;
      continue;
    }
    if (!first) out += '\n';
    first = false;
    if (fence) {
      out += "[code omitted]";
      in_block = true;
    } else {
      out += line;
    }
  }
  return trim(out);
}

std::vector<std::string> paths(std::string_view text, std::string_view home) {
  const std::string shortened = TranscriptDigest::shortenHome(text, home);
  std::vector<std::string> out;
  std::string token;
  // Dots are dropped first, so that a path at the end of a sentence equals the same path
  // elsewhere: "see src/a.cc, then src/a.cc." gives one entry. A slash is enough to qualify, so
  // "and/or" is listed too.
  auto end_token = [&] {
    while (!token.empty() && token.back() == '.') token.pop_back();
    if (token.find('/') != std::string::npos &&
        std::find(out.begin(), out.end(), token) == out.end() &&
        SecretScrub::scrub(token).count == 0) {
      out.push_back(token);
    }
    token.clear();
  };
  // Only the first scanLimit code points are read, which bounds the redaction of tokens too.
  const std::string_view scanned = ovix::utf8::take_chars(shortened, TranscriptDigest::scanLimit);
  std::size_t pos = 0;
  while (pos < scanned.size() && out.size() < 40) {
    char32_t c;
    const std::size_t len = ovix::text::scalar_at(scanned, pos, c);
    const bool extends = ovix::text::is_alphabetic(c) || ovix::text::is_numeric(c) ||
                         c == '_' || c == '.' || c == '~' || c == '/' || c == '-';
    if (extends) {
      token.append(scanned.substr(pos, len));
    } else if (!token.empty()) {
      end_token();
    }
    pos += len;
  }
  // No separator follows a token that reaches the end of the text, so it is closed here.
  if (!token.empty() && out.size() < 40) end_token();
  return out;
}

std::string prefix(std::string_view text, std::size_t n) {
  return std::string(ovix::utf8::take_chars(text, n));
}

// With a frame, the outer title is empty and the outer count 0; they are filled only when no known
// section matches.
Out project(const Section& section, std::string_view home) {
  const std::string key = normalise(section.title);
  const SecretScrub::Scrubbed title =
      SecretScrub::scrub(TranscriptDigest::shortenHome(trim(section.title), home));
  // Fenced blocks are removed before the search, so a path named only inside one is not listed.
  if (key.starts_with("files and code")) {
    return {Json{{"op", "orient"}, {"section", "files and code"}, {"paths", paths(unfence(section.body), home)}},
            "", 0};
  }
  const auto known = std::find_if(kKnown.begin(), kKnown.end(),
                                  [&](const Known& k) { return key.starts_with(k.key); });
  if (known == kKnown.end()) return {std::nullopt, title.text, title.count};

  // As with prose, a body of more than scanLimit code points has only that much redacted, and
  // its full length is reported; each cut ends before a run that could be a secret's start.
  const std::string text = TranscriptDigest::shortenHome(unfence(section.body), home);
  const std::size_t full = ovix::utf8::count_chars(text);
  std::string_view scanned = ovix::utf8::take_chars(text, TranscriptDigest::scanLimit);
  if (full > TranscriptDigest::scanLimit) scanned = scanned.substr(0, SecretScrub::safeCut(scanned));
  const SecretScrub::Scrubbed body = SecretScrub::scrub(scanned);
  // Within the scan limit this is the length of the redacted text; beyond it, that of the
  // unredacted text, whose tail is not redacted.
  const std::size_t length = full > TranscriptDigest::scanLimit ? full : ovix::utf8::count_chars(body.text);
  std::string shown = prefix(body.text, known->limit);
  if (shown.size() < body.text.size()) shown.resize(SecretScrub::safeCut(shown));
  Json frame = {{"op", "orient"},
                {"section", std::string(known->key)},
                {"title", title.text},
                {"text", shown}};
  // An errors body of 1800 code points after redaction gives a cut of 1800 beside at most 1500 of
  // text.
  if (length > known->limit) frame["cut"] = length;
  if (title.count + body.count > 0) frame["scrubbed"] = title.count + body.count;
  return {std::move(frame), "", 0};
}

}  // namespace mox::TranscriptOrient
