// The tab strip's order record and its file, "~/.config/mox/windrove-tabs.toml": which sort is in
// force, the user's drag order of project folders, and named groups of project folders drawn
// together under a header that can be folded. The workspace writes the file and the user may edit
// it by hand; this component turns its text into the record and back. Reading and writing the
// file itself is the caller's: both operations take and return text and never fail.
//
// File form (every line ends with a line feed):
//   # WINDROVE's tab order on this Mac (Mox writes it; editing is fine). Keyed by project folder.
//   sort = "needs"            # manual | az | needs | activity
//   order = ["api", "web"]
//
//   [[groups]]
//   name = "Tools"
//   projects = ["cli"]
//   folded = true
//
// Texts are written in double quotes with "\\" for a backslash, "\"" for a double quote, "\n" for a
// line feed and "\t" for a tab, so every name the record holds reads back. A name or key holding
// any other control character (general category Cc), or one the reader would take apart (one
// beginning with a combining mark, which the reader joins to the quote before it), could not be
// written so that it reads back: such a key is left out of a list, and such a group is left out
// whole, both when reading and when writing, so what is written always reads back as the same
// record.
//
// Reading is tolerant: a file the TOML reader refuses gives the default record, a value of the
// wrong type counts as missing. Keys read from the file are trimmed of spaces and tabs,
// lower-cased, non-empty and unique in their list; a key belongs to the first group that lists
// it; group names are unique and no group is empty. `render` writes a hand-built record as given.
//
// Pure; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox::TabOrder {

// The sorts, in this order.
enum class Sort { manual, az, needs, activity };

inline constexpr std::array<Sort, 4> allCases = {Sort::manual, Sort::az, Sort::needs,
                                                 Sort::activity};

// "manual", "az", "needs", "activity".
std::string_view rawValue(Sort sort);
// The label shown for the sort: "MANUAL · your drag order", "A–Z", "NEEDS YOU FIRST",
// "BY ACTIVITY · last turn first".
std::string_view title(Sort sort);
// Whether the order follows the tabs' state and activity (`needs`, `activity`).
bool live(Sort sort);
// Exactly one of the four raw values (case-sensitive), else nothing.
std::optional<Sort> sortFromRaw(std::string_view raw);

struct Group {
  std::string name;                   // as the user wrote it
  std::vector<std::string> projects;  // project-folder keys, in the user's order
  bool folded = false;

  bool operator==(const Group&) const = default;
};

struct Config {
  Sort sort = Sort::manual;
  std::vector<std::string> order;  // the drag order of project-folder keys
  std::vector<Group> groups;       // in file order

  // The first group whose projects hold `project` exactly (case-sensitive); null if none. The
  // pointer lives as long as this record is not changed.
  const Group* group(std::string_view project) const;
  // The position of that group in `groups`; nothing if none.
  std::optional<std::size_t> groupIndex(std::string_view project) const;

  bool operator==(const Config&) const = default;
};

// A list of keys as the file's lists are kept: each trimmed of spaces and tabs and lower-cased,
// empty ones and repeats (the later ones) dropped, and keys that could not be written (above)
// dropped; the survivors keep their order.
std::vector<std::string> clean(const std::vector<std::string>& keys);

// The record of a file's text; the default record for text that is not a readable file.
Config parse(std::string_view text);

// The whole file text of a record, ending with a line feed.
std::string render(const Config& config);

// The file's place under a home folder: home + "/.config/mox/windrove-tabs.toml".
std::string defaultPath(std::string_view home);
// The same under this user's home folder.
std::string defaultPath();

}  // namespace mox::TabOrder
