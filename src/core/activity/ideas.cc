#include "core/activity/ideas.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "base/numbers.h"
#include "base/saturating.h"
#include "base/text/char_class.h"
#include "base/text/internet_time.h"
#include "base/text/regex.h"
#include "base/text/zoned_time.h"
#include "base/utf8.h"

namespace mox::Ideas {
namespace {

using ovix::text::Trim;

constexpr std::string_view kOpen = "<!--";
constexpr std::string_view kClose = "-->";
// "<!--" with a word joiner between its dashes: it reads as the same text and opens no comment.
constexpr std::string_view kOpenBroken = "<!-\u2060-";

constexpr std::string_view kRaw[] = {"inbox", "promoted", "done", "dropped"};
constexpr std::string_view kHeadings[] = {"## Inbox", "## Promoted", "## Done", "## Dropped"};

// Line breaks to spaces and ill-formed bytes to U+FFFD: what a value needs to stay on its line.
std::string one_line(std::string_view text) {
  std::string out = ovix::utf8::lossy(text);
  std::replace(out.begin(), out.end(), '\r', ' ');
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

// An idea's text as it is stored and written: one line, and no "<!--" to open the comment.
std::string safe_text(std::string_view text) {
  std::string line = one_line(text);
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = line.find(kOpen); at != std::string::npos; at = line.find(kOpen, from)) {
    out.append(line, from, at - from);
    out.append(kOpenBroken);
    from = at + kOpen.size();
  }
  out.append(line, from);
  return out;
}

void append_line(std::string& out, const Idea& idea) {
  out.append(idea.status == Status::inbox ? "- [ ]" : "- [x]");
  out.push_back(' ');
  out.append(safe_text(idea.text));
  out.append("  <!--id:");
  out.append(std::to_string(idea.id));
  if (!idea.ts.empty()) {
    out.append(" ts:");
    out.append(one_line(idea.ts));
  }
  if (idea.spec) {
    out.append(" spec:");
    out.append(one_line(*idea.spec));
  }
  out.append(kClose);
  out.push_back('\n');
}

// A list item in another spelling than "- [ ]" / "- [x]": indented, another bullet ("*", "+"),
// spaces before the box, or another mark or none in it ("[X]", "[-]", "[]"). Such lines are
// read as ideas rather than dropped, so a rewrite never loses what a person wrote as one. The
// line in the standard spelling, or nothing when it is no such item.
std::optional<std::string> as_standard_item(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == line.size() || (line[i] != '-' && line[i] != '*' && line[i] != '+')) return std::nullopt;
  ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == line.size() || line[i] != '[') return std::nullopt;
  ++i;
  if (i < line.size() && line[i] != ']') {
    char32_t mark;
    i += ovix::text::scalar_at(line, i, mark);
  }
  if (i == line.size() || line[i] != ']') return std::nullopt;
  return "- [ ]" + std::string(line.substr(i + 1));
}

// The line without its trailing white space, as the regular expression "\s+$" removes it: the
// engine's "\s" is the Unicode White_Space set, line ends included, which is the text layer's
// "white space and line ends".
std::string_view strip_trailing(std::string_view text) {
  return ovix::text::trim_end(text, Trim::white_space_and_line_ends);
}

std::string_view rest_after(std::string_view token, std::string_view prefix) {
  return token.starts_with(prefix) ? token.substr(prefix.size()) : std::string_view{};
}

// Hands out numbers for new ideas: one more than the largest id, growing by one (never below
// 1). Past the largest 64-bit integer, which no count of ideas reaches unless a file was edited
// to hold it, the smallest positive numbers that no idea has.
class FreshIds {
 public:
  explicit FreshIds(const std::vector<Idea>& ideas) {
    std::int64_t largest = 0;
    for (const Idea& idea : ideas) {
      largest = std::max(largest, idea.id);
      if (idea.id > 0) taken_.push_back(idea.id);
    }
    std::sort(taken_.begin(), taken_.end());
    if (largest == kMax) {
      wrapped_ = true;
      next_ = 1;
    } else {
      next_ = largest + 1;
    }
  }

  std::int64_t take() {
    if (wrapped_) {
      while (std::binary_search(taken_.begin(), taken_.end(), next_)) ++next_;
    }
    const std::int64_t out = next_;
    if (next_ == kMax) {
      wrapped_ = true;
      next_ = 1;
    } else {
      ++next_;
    }
    return out;
  }

 private:
  static constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::vector<std::int64_t> taken_;  // the positive ids, sorted
  std::int64_t next_ = 1;
  bool wrapped_ = false;
};

}  // namespace

std::string_view rawValue(Status status) { return kRaw[static_cast<int>(status)]; }

std::optional<Status> statusFrom(std::string_view raw) {
  for (Status s : kAllStatuses) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

std::string_view heading(Status status) { return kHeadings[static_cast<int>(status)]; }

std::optional<Status> statusFromHeading(std::string_view line) {
  for (Status s : kAllStatuses) {
    if (heading(s) == line) return s;
  }
  return std::nullopt;
}

std::optional<Idea> parseLine(std::string_view line, Status section) {
  if (!line.starts_with("- [ ]") && !line.starts_with("- [x]")) return std::nullopt;
  const std::string_view rest = line.substr(5);
  Idea idea;
  idea.status = section;
  const std::size_t open = rest.find(kOpen);
  // A stray CR inside the line (a file with old Mac line ends) is a space, as writing makes it,
  // so that what is read is what is written.
  const std::string text = one_line(rest.substr(0, open));
  idea.text = ovix::text::trim(text, Trim::white_space);
  if (idea.text.empty()) return std::nullopt;
  if (open == std::string_view::npos) return idea;

  std::string_view comment = rest.substr(open + kOpen.size());
  if (comment.ends_with(kClose)) comment.remove_suffix(kClose.size());
  // Tokens are the runs between white space.
  std::size_t start = std::string_view::npos;
  const auto take = [&](std::string_view token) {
    if (token.starts_with("id:")) {
      idea.id = ovix::text::parse_int(rest_after(token, "id:")).value_or(0);
    } else if (token.starts_with("ts:")) {
      idea.ts = rest_after(token, "ts:");
    } else if (token.starts_with("spec:")) {
      idea.spec = std::string(rest_after(token, "spec:"));
    }
  };
  ovix::text::for_each_scalar(comment, [&](char32_t c, std::size_t at, std::size_t) {
    const bool space = ovix::text::is_white_space_or_line_end(c);
    if (space && start != std::string_view::npos) {
      take(comment.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  });
  if (start != std::string_view::npos) take(comment.substr(start));
  return idea;
}

Doc parse(std::string_view text) {
  Doc doc;
  std::optional<Status> section;
  std::string preamble;
  bool first_preamble_line = true;
  std::size_t from = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', from);
    const std::string_view line = text.substr(from, lf == std::string_view::npos ? lf : lf - from);
    const std::string_view stripped = strip_trailing(line);
    if (const std::optional<Status> opened = statusFromHeading(stripped)) {
      section = opened;
    } else if (!section) {
      if (!first_preamble_line) preamble.push_back('\n');
      preamble.append(line);
      first_preamble_line = false;
    } else if (std::optional<Idea> idea = parseLine(stripped, *section)) {
      doc.ideas.push_back(std::move(*idea));
    } else if (const std::optional<std::string> item = as_standard_item(stripped)) {
      if (std::optional<Idea> read = parseLine(*item, *section)) doc.ideas.push_back(std::move(*read));
    }
    if (lf == std::string_view::npos) break;
    from = lf + 1;
  }
  doc.preamble = std::string(strip_trailing(preamble));
  return doc;
}

std::string render(const Doc& doc) {
  std::string out;
  const std::string preamble = ovix::utf8::lossy(strip_trailing(doc.preamble));
  if (!ovix::text::trim(preamble, Trim::white_space_and_line_ends).empty()) {
    out.append(preamble);
    out.append("\n\n");
  }
  for (Status status : kAllStatuses) {
    std::vector<const Idea*> section;
    for (const Idea& idea : doc.ideas) {
      if (idea.status == status) section.push_back(&idea);
    }
    if (section.empty()) continue;
    std::stable_sort(section.begin(), section.end(),
                     [](const Idea* a, const Idea* b) { return a->id < b->id; });
    out.append(heading(status));
    out.push_back('\n');
    for (const Idea* idea : section) append_line(out, *idea);
    out.push_back('\n');
  }
  out.resize(strip_trailing(out).size());
  out.push_back('\n');
  return out;
}

std::int64_t Doc::nextID() const { return FreshIds(ideas).take(); }

std::int64_t Doc::add(std::string_view text, std::string_view ts) {
  Idea idea;
  idea.id = nextID();
  idea.text = safe_text(text);
  idea.ts = ts;
  ideas.push_back(std::move(idea));
  return ideas.back().id;
}

bool Doc::set(std::int64_t id, Status status) {
  for (Idea& idea : ideas) {
    if (idea.id == id) {
      idea.status = status;
      return true;
    }
  }
  return false;
}

void Doc::assignMissingIDs() {
  FreshIds fresh(ideas);
  for (Idea& idea : ideas) {
    if (idea.id == 0) idea.id = fresh.take();
  }
}

void Doc::renumberDuplicates() {
  FreshIds fresh(ideas);
  std::unordered_set<std::int64_t> seen;
  for (Idea& idea : ideas) {
    if (!seen.insert(idea.id).second) idea.id = fresh.take();
  }
}

std::optional<Idea> Doc::idea(std::int64_t id) const {
  for (const Idea& idea : ideas) {
    if (idea.id == id) return idea;
  }
  return std::nullopt;
}

std::string stamp(double instant) { return stamp(instant, ovix::text::TimeZone::local()); }

std::string stamp(double instant, const ovix::text::TimeZone& zone) {
  return ovix::text::internet_time_seconds(instant, zone.offset_seconds(instant));
}

std::optional<double> date(std::string_view stamp) {
  using ovix::text::Fraction;
  using ovix::text::parse_internet_time;
  if (auto t = parse_internet_time(stamp, Fraction::none)) return t;
  if (auto t = parse_internet_time(stamp, Fraction::required)) return t;
  static const ovix::text::Regex kLongFraction = ovix::text::Regex::fixed("(\\.\\d{3})\\d+");
  return parse_internet_time(kLongFraction.replace_all(stamp, "$1"), Fraction::required);
}

std::string age(std::string_view stamp, double now) {
  const std::optional<double> then = date(stamp);
  if (!then) return "";
  const std::int64_t s = ovix::saturating_int(now - *then);
  if (s <= 59) return "now";
  if (s <= 3599) return std::to_string(s / 60) + "m";
  if (s <= 86399) return std::to_string(s / 3600) + "h";
  return std::to_string(s / 86400) + "d";
}

}  // namespace mox::Ideas
