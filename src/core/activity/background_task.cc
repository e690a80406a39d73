/*
 * Judges shell command lines by regular expressions: whether one waits for something or does work,
 * and what short text to show for it. It also recovers the command from a shell wrapper's `eval`
 * argument. The public functions don't call one another; `classify` and `label` search the pattern
 * tables, which are built on first use and never change.
 */
#include "core/activity/background_task.h"

#include <algorithm>
#include <array>

#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "base/text/regex.h"
#include "core/transcript/transcript_rows.h"

namespace mox::BackgroundTask {

namespace {

using ovix::text::Regex;

Regex pattern(std::string_view source) {
  return Regex::fixed(source, Regex::kNone, ovix::text::kOutsideLimits);
}

// One match is enough, anywhere in the command, but the sleep pattern is anchored at both ends:
// "sleep 30" listens, while "sleep 30 && make" is work.
const std::array<Regex, 7>& listeners() {
  static const std::array<Regex, 7> list{
      pattern(R"(\bvell(\.js)?\s+(watch|inbox\s+--watch)\b)"),
      pattern(R"(\btail\b[^|;&]*\s(-[a-zA-Z]*[fF][a-zA-Z]*|--follow)\b)"),
      pattern(R"(^\s*sleep\s+\d+(\.\d+)?\s*$)"),
      pattern(R"(\b(until|while)\b[^;]*;\s*do\s+sleep\b)"),
      pattern(R"(\b(fswatch|inotifywait|watchman-wait|entr)\b)"),
      pattern(R"(\bnc\s+-[a-zA-Z]*l)"),
      pattern(R"(\b(python3?\s+-m\s+http\.server|npm\s+run\s+(dev|serve|start)|vite(\s|$)|next\s+dev|serve\s+-))"),
  };
  return list;
}

const Regex& watcher() {
  static const Regex r = pattern(R"(\bvell(?:\.js)?\s+watch\b.*?--channel[ =](\S+))");
  return r;
}

// Matches a leading run of assignments and directory changes: "cd /a/b && X=1; make" leaves
// "make". An assignment needs its semicolon, so "X=1 make" is kept whole.
const Regex& setUp() {
  static const Regex r = pattern(R"(^(\s*([A-Za-z_][A-Za-z0-9_]*=\S*\s*;|cd\s+\S+\s*&&)\s*)+)");
  return r;
}

// Needs a second slash and captures what follows the last one: "cat /var/log/app.log" becomes "cat
// app.log", while "/tmp" stays.
const Regex& path() {
  static const Regex r = pattern(R"((?:~|/)[^\s'"|;&<>]*/([^\s'"|;&<>/]+))");
  return r;
}

std::string_view trimBlanks(std::string_view text) {
  return ovix::text::trim(text, ovix::text::Trim::white_space);
}

}  // namespace

std::string_view rawValue(Kind kind) { return kind == Kind::listen ? "listen" : "work"; }

std::optional<Kind> kindFrom(std::string_view raw) {
  if (raw == "work") return Kind::work;
  if (raw == "listen") return Kind::listen;
  return std::nullopt;
}

Kind classify(std::string_view command) {
  const auto& list = listeners();
  const bool listens = std::any_of(list.begin(), list.end(), [&](const Regex& r) { return r.contains(command); });
  return listens ? Kind::listen : Kind::work;
}

std::string label(std::string_view command, std::int64_t max) {
  if (std::optional<ovix::text::RegexMatch> m = watcher().first(command)) {
    return "vell watch #" + std::string(m->group(command, 1));
  }
  // The first non-empty piece between line feeds; a CR LF is one character and splits nothing.
  std::string_view first = command;
  bool found = false;
  AgentStream::forEachLine(
      command,
      [&](std::string_view piece) {
        if (!found) first = piece;
        found = true;
      },
      AgentStream::CrLf::joins);
  std::string text(trimBlanks(first));
  if (std::optional<ovix::text::RegexMatch> m = setUp().first(text); m && m->range().begin == 0) {
    text.erase(0, m->range().end);
  }
  text = path().replace_all(text, "$1");
  // A `max` below 1 counts as 1; a negative one would otherwise convert to a huge size.
  const std::size_t room = static_cast<std::size_t>(std::max<std::int64_t>(max, 1));
  return ovix::text::grapheme_clip(trimBlanks(text), room);
}

std::optional<std::string> command(std::string_view wrapper) {
  if (wrapper.find(".claude/shell-snapshots/") == std::string_view::npos) return std::nullopt;
  constexpr std::string_view eval = "eval '";
  const std::size_t at = wrapper.find(eval);
  if (at == std::string_view::npos) return std::nullopt;
  constexpr std::string_view quoted = "'\"'\"'";
  std::string out;
  for (std::size_t i = at + eval.size(); i < wrapper.size();) {
    // Tested before the lone quote, because this sequence, which stands for one quote inside the
    // quoted argument, begins with a quote too and would end the command early.
    if (wrapper.substr(i).starts_with(quoted)) {
      out += '\'';
      i += quoted.size();
    } else if (wrapper[i] == '\'') {
      return out;
    } else {
      out += wrapper[i++];
    }
  }
  // Reached only when no closing quote was found; the text gathered so far is still returned,
  // unless there is none.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace mox::BackgroundTask
