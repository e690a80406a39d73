// Finding a window, or a tab inside an app's window, from a few typed words, and the small readers
// the front end uses while it gathers tabs: whether an accessibility element is a tab, the label
// of a tab, a tab title without status suffixes, and one line of an outside terminal's sidebar.
//
// Texts are compared folded: case and diacritics do not count ("cafe" finds "Café"). A query is
// split into words at white space; an app name or title into words at every character that is
// neither a letter nor a digit ("shop-api · Pull #12" gives shop, api, pull, 12).
//
// Scores, per query word (every word must match, a word that does not makes the score 0):
//   window   app + " " + title must hold the word; 3 when the app name begins with it, else 2 when
//            a title word begins with it, else 1
//   tab      1 when the word names the app (3 characters or more, and an app word begins with
//            it); else the title must hold it: 2 when a title word begins with it, else 1
// A query holding the word "tab" or "tabs" asks for tabs only; a blank query lists the windows.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox {

namespace WindowSearch {

// One window, or one tab, the user may pick.
struct Candidate {
  std::uint32_t id = 0;      // the window (for a tab, the window that holds it)
  std::string app;           // the owning app's name
  std::string title;         // the window's title or the tab's label
  std::int64_t workspace = 0;  // carried through, not ranked
  std::int64_t recency = 0;  // place in most-recent-first order; smaller first
  std::optional<std::int64_t> tab;  // nothing for a window; for a tab, its place in the strip

  bool operator==(const Candidate&) const = default;
};

// The candidates that match `query`, best first: by score, then recency, then id, then tab place
// (a window before the tabs of its own window). A blank query gives the windows by recency and
// id; a query for tabs with no other word gives the tabs by recency, id and place.
std::vector<Candidate> rank(std::string_view query, const std::vector<Candidate>& candidates);

// The score of one candidate for already folded query words; 0 is no match.
std::int64_t score(const Candidate& candidate, const std::vector<std::string>& words);

// Whether the folded word names the app whose folded name is `app`.
bool names(std::string_view word, std::string_view app);

}  // namespace WindowSearch

namespace TabStrip {

// An element of role "AXRadioButton" whose subrole is not "AXSegment" (none is accepted).
bool isTab(const std::optional<std::string>& role, const std::optional<std::string>& subrole);

// `title` when present and not empty, else `description` (even empty), else "".
std::string label(const std::optional<std::string>& title,
                  const std::optional<std::string>& description);

}  // namespace TabStrip

namespace TabTitle {

// The title without a " - Memory usage - ..." tail (from its last occurrence) or a
// " - Memory usage" ending, then without a " - Pinned" ending, trimmed of spaces and tabs.
std::string clean(std::string_view title);

}  // namespace TabTitle

namespace CmuxSidebar {

struct Workspace {
  std::string name;
  std::int64_t index = 0;

  bool operator==(const Workspace&) const = default;
};

// "api server, workspace 3 (active)" gives api server and 3: the text before the last
// ", workspace " (not empty) and the number after it (above 0). Nothing for any other line.
std::optional<Workspace> parse(std::string_view line);

}  // namespace CmuxSidebar

}  // namespace mox
