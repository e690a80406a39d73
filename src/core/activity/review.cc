/*
 * Finds where a noted diff line stands in a file's present content and renders notes as one
 * numbered message. locateFile guards the reading and hands the bytes to locate, which compares
 * lines in their normalised form. message does no searching: it prints the Where already held in
 * each note, so locating has to come first.
 */
#include "core/activity/review.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "base/files.h"
#include "base/text/char_class.h"
#include "base/text/normalize.h"
#include "base/utf8.h"

namespace mox::Review {
namespace {

using ovix::text::Trim;

// A line as compared: without the CR of a CR LF line end, then trimmed, then composed so that
// canonically equivalent spellings compare equal byte for byte.
std::string comparable(std::string_view line) {
  // The CR has to go before the trim, which leaves CRs in place: in "x \r" the space is at the end
  // only once the CR is gone.
  if (line.ends_with('\r')) line.remove_suffix(1);
  return ovix::text::nfc(ovix::text::trim(line, Trim::white_space));
}

// The whole of a regular file; nothing for anything else. Opened without blocking, so a pipe put
// where a source file was expected never holds the caller up.
std::optional<std::string> read_regular(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat st {};
  // The type is checked on the open descriptor, so the file that was examined is the one that is
  // read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) text = ovix::files::read_rest(fd);
  ::close(fd);
  return text;
}

std::string location(const Note& note) {
  struct Visit {
    const std::string& path;
    std::string operator()(const Line& l) const { return path + ":" + std::to_string(l.number); }
    std::string operator()(const Ambiguous& a) const {
      return path + " (line unknown \u2014 the text now appears " + std::to_string(a.count) +
             "\u00D7)";
    }
    std::string operator()(const NotFound&) const {
      return path + " (line unknown \u2014 not in the file now)";
    }
    std::string operator()(const Deleted&) const { return path + " (a removed line)"; }
  };
  // Visit has one overload per alternative of Where; a new alternative will not compile until it
  // gets its own text here.
  return std::visit(Visit{note.path}, note.where);
}

std::string_view sign(Op op) {
  switch (op) {
    case Op::add:
      return "+";
    case Op::del:
      return "\u2212";
    case Op::ctx:
      break;
  }
  return " ";
}

}  // namespace

Where locate(std::string_view text, Op op, std::string_view content) {
  if (op == Op::del) return Deleted{};
  const std::string wanted = comparable(text);
  // A blank text would match every blank line, so it is turned away before the search.
  if (wanted.empty()) return NotFound{};
  std::int64_t first = 0;
  std::int64_t count = 0;
  std::int64_t number = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = content.find('\n', start);
    const std::string_view line =
        content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    ++number;
    // The count rises only on a match, and `first` is set only by the first one. Looking for "a"
    // in the lines a, b, a ends with first 1 and count 2, hence Ambiguous{2}.
    if (comparable(line) == wanted && count++ == 0) first = number;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (count == 0) return NotFound{};
  if (count == 1) return Line{first};
  return Ambiguous{count};
}

Where locateFile(std::string_view text, Op op, const std::string& path) {
  if (op == Op::del) return Deleted{};
  const std::optional<std::string> content = read_regular(path);
  if (!content || !ovix::utf8::is_valid(*content)) return NotFound{};
  return locate(text, op, *content);
}

std::string message(const std::vector<Note>& notes, std::string_view reviewer) {
  std::string out = "Review notes on your edits (from ";
  out += reviewer;
  out += ", via Mox):";
  std::int64_t n = 0;
  for (const Note& note : notes) {
    out += "\n\n";
    out += std::to_string(++n);
    out += ". ";
    out += location(note);
    out += "\n   > ";
    out += sign(note.op);
    out += ' ';
    out += ovix::text::trim(note.text, Trim::white_space);
    out += '\n';
    std::size_t start = 0;
    // The last piece is written before the loop ends, so an empty comment still gives one line of
    // three spaces.
    for (;;) {
      const std::size_t end = note.note.find('\n', start);
      out += "   ";
      out += std::string_view(note.note).substr(
          start, end == std::string::npos ? std::string::npos : end - start);
      if (end == std::string::npos) break;
      out += '\n';
      start = end + 1;
    }
  }
  return out;
}

}  // namespace mox::Review
