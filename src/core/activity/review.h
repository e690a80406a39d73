// Review notes on an agent's edits. A reviewer attaches notes to single lines of an edit's diff
// (an added, removed or context line); `locate` finds where a noted line stands in the file now,
// and `message` composes all the notes into one message for the agent. Reading the diff,
// collecting the notes and sending the message are the caller's.
//
// Trimming here removes spaces and tabs (the Unicode space separators and U+0009) from both
// ends; line feeds and carriage returns stay. Lines are compared after trimming, exactly and
// case-sensitively, canonically equivalent texts counting as equal. A file with CR LF line ends
// is read line by line as any other: the CR of a CR LF belongs to the line end, on the file's
// lines and on the noted text alike, so a note finds its line whether or not the diff kept it.
//
// Pure but locateFile, which reads one file. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mox::Review {

// The kind of the noted diff line.
enum class Op { add, del, ctx };

// Where the noted line stands now.
struct Line {  // on exactly one line, counted from 1
  std::int64_t number = 0;
  bool operator==(const Line&) const = default;
};
struct Ambiguous {  // on several lines; how many
  std::int64_t count = 0;
  bool operator==(const Ambiguous&) const = default;
};
struct NotFound {  // on no line, a blank text, or a file that cannot be read
  bool operator==(const NotFound&) const = default;
};
struct Deleted {  // a removed line, which has no place in the file
  bool operator==(const Deleted&) const = default;
};
using Where = std::variant<Line, Ambiguous, NotFound, Deleted>;

struct Note {
  std::string path;  // the file, in the form to be shown
  Op op = Op::ctx;
  std::string text;  // the noted line as the diff shows it
  Where where;
  std::string note;  // the reviewer's comment; may hold several lines
  bool operator==(const Note&) const = default;
};

// `del` gives Deleted without looking at the content. Otherwise the trimmed text (NotFound when
// blank) is looked for among the content's lines, split at every line feed (empty lines kept, a
// final line feed making a last empty line): one matching line gives its number, several give
// their count, none gives NotFound.
Where locate(std::string_view text, Op op, std::string_view content);

// locate() for the file at `path`, read whole as UTF-8; `del` reads nothing. A file that cannot
// be opened or read, that is no regular file (a pipe or a device would never end), or that is
// not valid UTF-8 gives NotFound.
Where locateFile(std::string_view text, Op op, const std::string& path);

// "Review notes on your edits (from <reviewer>, via Mox):", then for note n (from 1): two line
// feeds, "n. " and its location; a line feed, three spaces, "> ", its sign ("+", "−" U+2212, or
// a space for context), a space and its text trimmed; a line feed and the comment's lines (split
// at line feeds), each preceded by three spaces. Locations: "<path>:<n>", "<path> (line unknown —
// the text now appears <count>×)", "<path> (line unknown — not in the file now)", "<path> (a
// removed line)".
std::string message(const std::vector<Note>& notes, std::string_view reviewer);

}  // namespace mox::Review
