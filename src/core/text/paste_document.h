// A long paste kept as a document file: the prompt gets a short token naming the file instead
// of the text. This decides when a paste is a document, makes its kind (JSON, Markdown or plain
// text), title and file-name slug, and writes the token; writing the file is PasteCache's.
//
// Characters are grapheme clusters; lines are the pieces between line feeds (a carriage return
// before a line feed belongs to the break, not to the line). A title or slug never carries a
// secret: a first line that looks like one (SecretSniff's shapes or a random-looking credential)
// gives the title "PASTE" and the slug "paste".
//
// Texts are UTF-8; `text` keeps the paste's bytes as they are, and the title and slug are
// well-formed UTF-8 (an ill-formed byte reads as U+FFFD). isDocument looks at no more of a paste
// than it needs, so a paste of 100 MB costs no more than a short one. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mox {

struct PasteDocument {
  std::string text;   // the paste trimmed of white space and line ends at both ends
  std::string ext;    // "json", "md" or "txt"
  std::string slug;   // lower-case words joined by "-", at most five; "paste" when none
  std::string title;  // upper case; "JSON" or "PASTE" in the fallback cases
  std::int64_t lines = 0;

  static constexpr std::int64_t minLines = 5;
  static constexpr std::int64_t minChars = 1000;

  // A paste of at least minChars characters or minLines lines, once trimmed, is a document.
  static bool isDocument(std::string_view text);

  // The document made from a paste: JSON when the trimmed text begins with "{" or "[" and parses
  // as JSON; else Markdown when the first line begins with "#" or any line (trimmed of spaces and
  // tabs) begins with "- ", "* ", "```", "| " or digits and ". "; else plain text. The title is the
  // first non-blank line (its leading "#"s dropped for Markdown) upper-cased, the slug its first
  // five runs of letters and numbers, lower-cased.
  static PasteDocument make(std::string_view raw);

  // "[document: <path> · <n> line(s)]"; "line" only for exactly 1.
  static std::string token(std::string_view path, std::int64_t lines);

  // The slug of a text: lower-cased, split at every character that is neither a letter nor a
  // number, the first five pieces joined with "-"; "paste" when there are none.
  static std::string slugOf(std::string_view text);

  bool operator==(const PasteDocument&) const = default;
};

}  // namespace mox
