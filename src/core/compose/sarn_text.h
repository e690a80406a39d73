// SarnText: what the compose box does to a text before it is sent to an agent session. The text
// is cleaned (control characters and terminal escape sequences removed and counted), trimmed,
// classified as a chat message, a shell command ("!...") or a slash command ("/..."), and a shell
// text is split into the command lines the shell would run, checked for a quote, bracket or
// command substitution still open at its end, and for risky commands. The prepared value answers
// the front end's three questions: must the user confirm, why, and what badge to show.
//
// Texts are UTF-8; an ill-formed byte reads as U+FFFD (and stays in the text as U+FFFD). Cleaning
// walks Unicode scalars; everything else walks characters (grapheme clusters), so a quote joined
// by a combining mark is not a quote. A carriage return followed by a line feed is one character.
//
// Pure; any thread. The risk patterns are compiled once on first use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox::SarnText {

enum class Kind { chat, shell, slash };

struct Badge {
  std::string text;
  bool warn = false;
  bool operator==(const Badge&) const = default;
};

struct Prepared {
  std::string text;                     // cleaned and trimmed; "!" or "/" kept
  Kind kind = Kind::chat;
  int64_t removed = 0;                  // control characters and escape sequences removed
  int64_t lines = 0;                    // 0 for an empty text
  std::vector<std::string> commands;    // shell: its command lines; else exactly [text]
  std::optional<std::string> unclosed;  // shell: "'", "\"", "`", "(", "{" or "$("
  std::vector<std::string> risks;       // shell: reason words, in table order

  // A shell or slash text of several lines, with something open or with a risk.
  bool needsConfirm() const;
  // Why confirmation is needed, parts joined with " · "; nothing for chat or when none is.
  std::optional<std::string> reason() const;
  // "CMD · JOINED", "SLASH · 2 LINES", "CMD · UNCLOSED ' · RISKY · 3 HIDDEN", ...; nothing for a
  // chat message with nothing removed.
  std::optional<Badge> badge() const;

  bool operator==(const Prepared&) const = default;
};

// The risky-command table: reason word and pattern, tried in this order.
struct Risk {
  std::string_view word;
  std::string_view pattern;
};
inline constexpr Risk kRisks[] = {
    {"rm -rf",
     R"(\brm\s+(-[a-zA-Z]*r[a-zA-Z]*f|-[a-zA-Z]*f[a-zA-Z]*r|-r\s+-f|-f\s+-r|--recursive\s+--force|--force\s+--recursive))"},
    {"sudo", R"((^|[;&|]\s*|\s)sudo\b)"},
    {"curl | sh", R"(\b(curl|wget)\b[^|\n]*\|\s*(sudo\s+)?(ba|z|da)?sh\b)"},
    {"force push", R"(\bgit\s+push\b[^\n]*(\s--force(-with-lease)?\b|\s-f\b))"},
    {"hard reset", R"(\bgit\s+(reset\s+--hard|clean\s+-[a-zA-Z]*f))"},
    {"disk write", R"(\b(dd\s+[^\n]*of=/dev/|mkfs(\.\w+)?\b|diskutil\s+(erase|zero|partition)))"},
    {"chmod 777", R"(\bchmod\s+(-R\s+)?0?777\b)"},
    {"kill all", R"(\b(killall|pkill\s+-9|kill\s+-9\s+-1)\b)"},
};

// The whole preparation of the box's raw text.
Prepared prepare(std::string_view raw);

// U+0000 to U+001F except tab and line feed, and U+007F to U+009F: what cleaning removes.
bool isControl(char32_t scalar);

// The command lines of a shell text whose first character is the "!": lines ending in "\" join
// the next, every other line is one command; empty commands are dropped.
std::vector<std::string> shellCommands(std::string_view text);

// The earliest quote, bracket or command substitution still open at the end of a shell text
// given without its "!".
std::optional<std::string> firstUnclosed(std::string_view text);

// The reason words of the risky-command rows found in the text, in table order. Each search
// runs under the regular-expression layer's step limit; a row whose search trips it counts as
// found (a huge shell text is confirmed, never sent unchecked).
std::vector<std::string> risks(std::string_view text);

}  // namespace mox::SarnText
