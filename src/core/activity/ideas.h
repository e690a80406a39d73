// A project's idea queue as a document: the model of ".sorl/IDEAS.md", the exact text it is
// read from and written as, the numbering of ideas, and the stamps that say when an idea came.
//
// The file stays ordinary Markdown that people edit by hand: a preamble, then one section per
// state of an idea ("## Inbox", "## Promoted", "## Done", "## Dropped"), one check-box line per
// idea. The workspace's own fields sit in a hidden comment at the end of the idea's line:
//
//   - [ ] make the sidebar narrower  <!--id:4 ts:2025-03-01T14:05:09+01:00 spec:specs/4-x.md-->
//
// Reading is lenient: anything before the first section heading is the preamble, kept as it
// is; ideas under an unknown heading join the last known section; other lines after the first
// heading are dropped (blank lines, prose). A list item written with another bullet ("*", "+"),
// indented, or with another mark in its box ("[X]", "[-]") is still read as an idea, so that a
// rewrite of a hand-edited file never drops one. Writing always produces one layout: the
// sections in the order above, empty ones left out, each sorted by number.
//
// An idea's text is one line. Texts given to `Doc::add` and written by `render` are made safe
// for that line: line breaks become spaces, bytes that are not UTF-8 become U+FFFD, and "<!--",
// which would open the hidden comment early and lose the idea's number, is written with U+2060
// between its dashes ("<!-" U+2060 "-"). A hand-edited file is read as it stands.
//
// Everything here is pure: no file is touched and no clock read (idea_files.h does the file
// side). Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovix::text {
class TimeZone;
}

namespace mox::Ideas {

// The section an idea sits in. The order of the cases is the order of the sections in the file.
enum class Status { inbox, promoted, done, dropped };
inline constexpr std::array<Status, 4> kAllStatuses{Status::inbox, Status::promoted, Status::done,
                                                     Status::dropped};

// "inbox", "promoted", "done", "dropped".
std::string_view rawValue(Status status);
// The status whose raw value is exactly `raw` (case-sensitive).
std::optional<Status> statusFrom(std::string_view raw);
// "## Inbox", "## Promoted", "## Done", "## Dropped".
std::string_view heading(Status status);
// The section a heading line (already stripped of trailing white space) opens: an exact,
// case-sensitive match of one of the four headings; nothing for any other line.
std::optional<Status> statusFromHeading(std::string_view line);

struct Idea {
  std::int64_t id = 0;           // the number within its project; 0 = not numbered yet
  std::string text;              // one line
  Status status = Status::inbox;
  std::string ts;                // when it was added (a `stamp`); empty when unknown
  std::optional<std::string> spec;  // "specs/<id>-<slug>.md", relative to the project's .sorl

  bool operator==(const Idea&) const = default;
};

struct Doc {
  std::string preamble;     // the file before the first section heading
  std::vector<Idea> ideas;  // in the order read or added; `render` groups and sorts

  // The number the next new idea gets: one more than the largest id (0 and negative ids
  // counted too), and never below 1. When the largest id is the largest 64-bit integer, the
  // smallest positive number no idea has.
  std::int64_t nextID() const;

  // Appends a new inbox idea numbered `nextID()` with the stamp `ts` and returns its id. CR and
  // LF become one space each and the text is made safe for its line (see above); it is not
  // trimmed, and a blank text is taken (it is written, and gone when the file is read again).
  std::int64_t add(std::string_view text, std::string_view ts);

  // Moves the first idea numbered `id` to `status`, keeping its other fields; false when no
  // idea has that id (nothing changes then).
  bool set(std::int64_t id, Status status);

  // Numbers every idea whose id is 0, in list order, from `nextID()` up.
  void assignMissingIDs();

  // Gives every idea whose id an earlier idea in the list already has a fresh number (as
  // `assignMissingIDs` does), so that each idea of a hand-edited file can be found by its number.
  void renumberDuplicates();

  // The first idea numbered `id`.
  std::optional<Idea> idea(std::int64_t id) const;

  bool operator==(const Doc&) const = default;
};

// The document of a whole file; never fails. Lines are split at LF; each is read without its
// trailing white space, so the CR of a CR LF file goes with it (a preamble keeps its lines as
// they are). Reading numbers nothing: an idea without an id keeps 0.
Doc parse(std::string_view text);

// The whole file for `doc`: the preamble and a blank line (when it holds anything but white
// space), then each non-empty section's heading, its idea lines sorted by id (a stable sort)
// and a blank line; trailing white space removed and exactly one LF at the end. An empty
// document is a single LF.
std::string render(const Doc& doc);

// One idea line: "- [ ]" or "- [x]" exactly, the text, then an optional hidden comment from the
// first "<!--" to the end of the line (without its last three characters when they are "-->"),
// read as white-space separated tokens "id:", "ts:" and "spec:" (later ones win, others are
// ignored; an id that is not a decimal integer reads as 0). The text (a stray CR in it read as
// a space and bytes that are not UTF-8 as U+FFFD, as writing makes them), trimmed of spaces and
// tabs, must not be empty. The status is the section's: what stands in the box is not read.
// `line` is already stripped of trailing white space.
std::optional<Idea> parseLine(std::string_view line, Status section);

// An idea's stamp: the instant as an internet date-time in the machine's time zone (or `zone`),
// whole seconds, with its offset ("Z" for a zero offset). A stamp never holds white space.
std::string stamp(double instant);
std::string stamp(double instant, const ovix::text::TimeZone& zone);

// The instant of a stamp: an internet date-time with an offset ("Z" or numeric), with or
// without a fraction of a second (a fraction of more than three digits is read to the
// millisecond); nothing for any other text.
std::optional<double> date(std::string_view stamp);

// How long ago the stamp was at `now`, in whole seconds s cut toward zero: "now" for s <= 59 (a
// stamp in the future included), else minutes "<n>m" below an hour, hours "<n>h" below a day,
// days "<n>d". Empty when the stamp cannot be read.
std::string age(std::string_view stamp, double now);

}  // namespace mox::Ideas
