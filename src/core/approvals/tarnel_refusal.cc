#include "core/approvals/tarnel_refusal.h"

#include <string.h>

#include <algorithm>

#include "base/text/char_class.h"
#include "base/text/regex.h"

namespace mox {

namespace {

using ovix::text::Regex;

constexpr std::string_view kTool = "tarnel: ";
constexpr std::string_view kNotArmedLead = "tarnel: refusing to prompt (stdin is not a tty); ";
constexpr std::string_view kNotArmedCount = " name(s) not armed for unattended reads: ";
constexpr std::string_view kAclTail = ": the Keychain ACL layer would prompt";

// The patterns see text from transcripts: they run under the limits for outside text, and a run
// that trips them counts as no match.
const Regex& notArmedRegex() {
  static const Regex regex =
      Regex::fixed(TarnelRefusal::notArmedPattern, Regex::kNone, ovix::text::kOutsideLimits);
  return regex;
}

const Regex& aclRegex() {
  static const Regex regex =
      Regex::fixed(TarnelRefusal::aclPattern, Regex::kNone, ovix::text::kOutsideLimits);
  return regex;
}

bool nameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A byte that can stand in a not-armed match after its "reads: ": names, commas, white space
// (any non-ASCII byte, for the other spaces and the em dash), hyphens and the escaped dash.
bool tailByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || nameByte(c) || c == ',' || c == ' ' || (u >= 0x09 && u <= 0x0d) ||
         c == '-' || c == '\\';
}

// The end of the stretch a not-armed match beginning at `at` could cover, or `at` when the
// fixed words are not there.
std::size_t notArmedEnd(std::string_view line, std::size_t at) {
  if (line.substr(at, kNotArmedLead.size()) != kNotArmedLead) return at;
  std::size_t i = at + kNotArmedLead.size();
  const std::size_t count = i;
  while (i < line.size() && line[i] != ' ') ++i;  // the count's digits (of any script)
  if (i == count || line.substr(i, kNotArmedCount.size()) != kNotArmedCount) return at;
  i += kNotArmedCount.size();
  while (i < line.size() && tailByte(line[i])) ++i;
  return i;
}

// The end of a Keychain refusal beginning at `at`, or `at` when there is none.
std::size_t aclEnd(std::string_view line, std::size_t at) {
  std::size_t i = at + kTool.size();
  while (i < line.size() && nameByte(line[i])) ++i;
  if (i == at + kTool.size() || line.substr(i, kAclTail.size()) != kAclTail) return at;
  return i + kAclTail.size();
}

// The pattern's first group when it matches at the very start of `window`.
std::optional<std::string_view> groupAtStart(const Regex& regex, std::string_view window) {
  const std::optional<ovix::text::RegexMatch> match = regex.first(window);
  if (!match || match->range().begin != 0) return std::nullopt;
  return match->group(window, 1);
}

std::vector<std::string> splitNames(std::string_view list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    const std::string_view name =
        ovix::text::trim(list.substr(start, end - start), ovix::text::Trim::white_space);
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

std::optional<TarnelRefusal> inLine(std::string_view line) {
  // Every match begins with "tarnel: " and holds no second one, so the places where that text
  // stands split the line into stretches that each hold at most one match.
  std::vector<std::size_t> hits;
  for (std::size_t from = 0; from + kTool.size() <= line.size();) {
    const void* found = ::memmem(line.data() + from, line.size() - from, kTool.data(), kTool.size());
    if (found == nullptr) break;
    hits.push_back(static_cast<std::size_t>(static_cast<const char*>(found) - line.data()));
    from = hits.back() + 1;
  }
  if (hits.empty()) return std::nullopt;

  for (auto hit = hits.rbegin(); hit != hits.rend(); ++hit) {
    const std::size_t end = notArmedEnd(line, *hit);
    if (end == *hit) continue;
    const auto group = groupAtStart(notArmedRegex(), line.substr(*hit, end - *hit));
    if (!group) continue;
    std::vector<std::string> names = splitNames(*group);
    if (!names.empty()) return TarnelRefusal{TarnelRefusal::Kind::notArmed, std::move(names)};
    break;  // only the last match counts
  }

  std::vector<std::string> names;
  for (const std::size_t hit : hits) {
    const std::size_t end = aclEnd(line, hit);
    if (end == hit) continue;
    const auto group = groupAtStart(aclRegex(), line.substr(hit, end - hit));
    if (group && std::find(names.begin(), names.end(), *group) == names.end()) {
      names.emplace_back(*group);
    }
  }
  if (!names.empty()) return TarnelRefusal{TarnelRefusal::Kind::keychainACL, std::move(names)};
  return std::nullopt;
}

}  // namespace

std::optional<TarnelRefusal> TarnelRefusal::last(std::string_view text, std::int64_t lines) {
  std::int64_t seen = 0;
  std::size_t end = text.size();
  while (end > 0 && seen < lines) {
    const void* feed = ::memrchr(text.data(), '\n', end);
    const std::size_t start =
        feed == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) + 1;
    if (start < end) {
      ++seen;
      if (std::optional<TarnelRefusal> found = inLine(text.substr(start, end - start))) return found;
    }
    if (feed == nullptr) break;
    end = start - 1;
  }
  return std::nullopt;
}

}  // namespace mox
