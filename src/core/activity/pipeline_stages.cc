/*
 * Decides which of build, test and deploy a shell command performs, and reads a build or test
 * output for a verdict of passed or failed. `classify` cuts the command into segments outside
 * heredoc bodies, each segment into words, and takes at most one stage from the words; a script
 * that the command both writes through a heredoc and runs is classified in turn from its body.
 * `said` walks a table of rows and takes the first match, so the failing rows must stand ahead of
 * the passing ones. The views that `lines` and `words` return point into the caller's text, which
 * must outlive them.
 */
#include "core/activity/pipeline_stages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "base/numbers.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/regex.h"
#include "base/text/utf16.h"
#include "core/transcript/agent_record.h"

namespace mox::AgentPipeline {

namespace {

using ovix::text::Regex;

// Spaces and tabs: the Unicode space separators and the tab.
bool blankAt(std::string_view text, std::size_t pos, std::size_t& len) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass for
  // ASCII below. `len` is set on both paths, since `words` steps by it whether or not the
  // character is blank.
  const unsigned char c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) {
    len = 1;
    return c == ' ' || c == '\t';
  }
  char32_t scalar;
  len = ovix::text::scalar_at(text, pos, scalar);
  return ovix::text::is_white_space(scalar);
}

// Also applied to heredoc terminator lines, so an indented `EOF` closes a body whether or not its
// opener had the dash.
std::string_view trimBlanks(std::string_view text) {
  return ovix::text::trim(text, ovix::text::Trim::white_space);
}

bool isIn(std::string_view word, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), word) != set.end();
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](std::string_view part) { return text.find(part) != std::string_view::npos; });
}

bool isIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

// "^[A-Za-z_][A-Za-z0-9_]*=": a variable assignment.
bool isAssignment(std::string_view word) {
  // The first character is tested apart because a digit may follow but not lead: `A1=x` is an
  // assignment, `1A=x` is not. Nor is `--foo=1`, whose first character is a dash.
  if (word.empty() || !isIdentStart(word[0])) return false;
  std::size_t i = 1;
  while (i < word.size() && isIdentChar(word[i])) ++i;
  return i < word.size() && word[i] == '=';
}

bool isInteger(std::string_view word) { return ovix::text::parse_int(word).has_value(); }

// The terminator word of the first heredoc opener of a line: "<<", an optional "-", optional
// white space, an optional quote, then an identifier. A "<<" beside another "<" is a here-string
// ("<<<") and opens nothing.
std::optional<std::string_view> heredocTerminator(std::string_view line) {
  // The search moves on by one byte, not two, so `<<<` is met twice: first as a pair followed by
  // `<`, then as a pair preceded by one. Both tests are needed to pass over it, and a real opener
  // later on the line is still found.
  for (std::size_t at = line.find("<<"); at != std::string_view::npos; at = line.find("<<", at + 1)) {
    if (at > 0 && line[at - 1] == '<') continue;
    std::size_t i = at + 2;
    if (i < line.size() && line[i] == '<') continue;
    if (i < line.size() && line[i] == '-') ++i;
    while (i < line.size()) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      if (c < 0x80) {
        if (c != ' ' && (c < '\t' || c > '\r')) break;
        ++i;
        continue;
      }
      char32_t scalar;
      const std::size_t len = ovix::text::scalar_at(line, i, scalar);
      if (!ovix::text::is_white_space_or_line_end(scalar)) break;
      i += len;
    }
    // The closing quote needs no handling: the identifier scan stops at it, so `<<'EOF'` gives
    // `EOF`.
    if (i < line.size() && (line[i] == '\'' || line[i] == '"')) ++i;
    // `1 << 2` ends here, as a digit cannot begin the terminator, and the search goes on along the
    // line.
    if (i >= line.size() || !isIdentStart(line[i])) continue;
    const std::size_t start = i;
    while (i < line.size() && isIdentChar(line[i])) ++i;
    return line.substr(start, i - start);
  }
  return std::nullopt;
}

std::string_view stripQuotes(std::string_view word) {
  while (!word.empty() && (word.front() == '\'' || word.front() == '"')) word.remove_prefix(1);
  while (!word.empty() && (word.back() == '\'' || word.back() == '"')) word.remove_suffix(1);
  return word;
}

// A file name as a script is named: quote characters trimmed, a leading "./" removed.
std::string scriptName(std::string_view word) {
  // Both the file a heredoc writes and the file a segment runs pass through here, so that `>
  // "t.sh"` and `bash ./t.sh` compare equal. Quotes must go first, or they would hide the `./` in
  // `"./t.sh"`.
  word = stripQuotes(word);
  if (word.starts_with("./")) word.remove_prefix(2);
  return std::string(word);
}

// Names match whole or by a prefix that ends in a colon: `test:unit` is a test, while `testing`
// has no stage.
std::optional<Stage> packageScript(std::string_view script) {
  if (script == "test" || script == "e2e" || script == "check" || script.starts_with("test:")) return Stage::test;
  if (script == "build" || script == "typecheck" || script.starts_with("build:")) return Stage::build;
  if (script == "publish" || script == "deploy" || script == "release" || script.starts_with("deploy:")) {
    return Stage::deploy;
  }
  return std::nullopt;
}

// The tool table for one tool and its lower-cased arguments. `again` is set when the stage is
// that of the words after the first.
std::optional<Stage> toolStage(std::string_view tool, const std::vector<std::string>& args, bool& again) {
  // Missing arguments read as empty views, so the rows below compare without checking the count.
  // It is also how a bare `make` matches the "" in its build row.
  const std::string_view a1 = args.size() > 0 ? std::string_view(args[0]) : std::string_view();
  const std::string_view a2 = args.size() > 1 ? std::string_view(args[1]) : std::string_view();
  auto anyArg = [&](auto&& pred) { return std::any_of(args.begin(), args.end(), pred); };
  again = false;
  if (tool == "swift") {
    if (a1 == "build") return Stage::build;
    if (a1 == "test") return Stage::test;
    return std::nullopt;
  }
  if (tool == "cargo") {
    if (isIn(a1, {"build", "check", "clippy"})) return Stage::build;
    if (isIn(a1, {"test", "nextest", "bench"})) return Stage::test;
    if (a1 == "publish") return Stage::deploy;
    return std::nullopt;
  }
  if (tool == "go") {
    if (a1 == "build" || a1 == "vet") return Stage::build;
    if (a1 == "test") return Stage::test;
    return std::nullopt;
  }
  if (isIn(tool, {"npm", "pnpm", "yarn", "bun"})) {
    // `npm run build` and `npm build` both look up `build`.
    return packageScript(a1 == "run" || a1 == "run-script" ? a2 : a1);
  }
  if (isIn(tool, {"npx", "bunx", "pnpx"})) {
    // Set even when no words follow: the loop in `stage` then runs out and gives no stage.
    again = true;
    return std::nullopt;
  }
  if (tool == "node" || tool == "deno") {
    if (a1 == "--test" || a1 == "test") return Stage::test;
    return std::nullopt;
  }
  if (tool == "xcodebuild") {
    // The order settles mixed actions: `xcodebuild build test` is a test. With none of these words
    // the command counts as a build.
    if (anyArg([](const std::string& a) { return a == "test" || a == "test-without-building"; })) return Stage::test;
    if (anyArg([](const std::string& a) { return a == "archive"; })) return Stage::deploy;
    return Stage::build;
  }
  if (isIn(tool, {"make", "just", "gmake"})) {
    if (isIn(a1, {"test", "check", "smoke"})) return Stage::test;
    if (isIn(a1, {"deploy", "release", "publish", "ship"})) return Stage::deploy;
    if (isIn(a1, {"", "build", "all", "release-build"})) return Stage::build;
    return std::nullopt;
  }
  if (isIn(tool, {"tsc", "esbuild", "webpack", "rollup"})) return Stage::build;
  if (tool == "vite") return a1 == "build" ? std::optional(Stage::build) : std::nullopt;
  if (isIn(tool, {"bash", "sh", "zsh"})) {
    // `sh t.sh` hands on to `t.sh`. An option in first place, as in `bash -c`, or no argument at
    // all ends the walk with no stage.
    again = !args.empty() && !a1.starts_with("-");
    return std::nullopt;
  }
  if (isIn(tool, {"pytest", "vitest", "jest", "mocha", "playwright", "ctest"})) return Stage::test;
  if (isIn(tool, {"python", "python3", "uv"})) {
    if (a1 == "pytest" || a2 == "pytest" || (a1 == "-m" && a2 == "unittest")) return Stage::test;
    return std::nullopt;
  }
  if (tool == "docker") {
    if (a1 == "build" || (a1 == "buildx" && a2 == "build")) return Stage::build;
    if (a1 == "push") return Stage::deploy;
    return std::nullopt;
  }
  if (tool == "gradle" || tool == "gradlew") {
    // The arguments arrive in lower case, so a task named `integrationTest` matches as well. Tests
    // are looked for first, which makes `gradle build test` a test.
    if (anyArg([](const std::string& a) { return a.ends_with("test"); })) return Stage::test;
    if (anyArg([](const std::string& a) { return a == "build" || a.starts_with("assemble"); })) return Stage::build;
    return std::nullopt;
  }
  if (tool == "wrangler") {
    if (a1 == "deploy" || a1 == "publish" || (a1 == "pages" && a2 == "deploy")) return Stage::deploy;
    return std::nullopt;
  }
  if (tool == "vercel") return Stage::deploy;
  if (isIn(tool, {"netlify", "fly", "flyctl"})) return a1 == "deploy" ? std::optional(Stage::deploy) : std::nullopt;
  if (tool == "gh") return a1 == "release" && a2 == "create" ? std::optional(Stage::deploy) : std::nullopt;
  if (tool == "qiv") return a1 == "gate" && a2 == "run" ? std::optional(Stage::test) : std::nullopt;
  return std::nullopt;
}

// Keeps the order of discovery; `classify` puts the stages in their fixed order afterwards.
void addStage(std::vector<Stage>& found, Stage stage) {
  if (std::find(found.begin(), found.end(), stage) == found.end()) found.push_back(stage);
}

// Adds the stages of `command` to `found`. Take `cat > t.sh <<EOF` with the body `cargo test`,
// then `bash t.sh`: the segments name `t.sh` as run, `scriptsWritten` gives its body, and reading
// that at depth 1 adds test. Whether the script was written before it was run is not looked at.
void classifyInto(std::string_view command, int depth, std::vector<Stage>& found) {
  std::vector<std::string> scripts;
  for (const std::string& segment : segments(command)) {
    const std::vector<std::string_view> ws = words(segment);
    // One segment can count in two ways: `./build.sh` is a build by its name, and if the command
    // also wrote that file, the stages of its body are added too.
    if (std::optional<Stage> s = stage(ws)) addStage(found, *s);
    if (std::optional<std::string> script = executedScript(ws)) scripts.push_back(std::move(*script));
  }
  // A script written inside a written script is followed only so deep: each level reads the
  // body again, and a crafted command could nest thousands of them.
  if (scripts.empty() || depth >= scriptDepth) return;
  // A file written more than once has an entry for each heredoc, and the stages of all those
  // bodies add up.
  for (const WrittenScript& written : scriptsWritten(command)) {
    if (std::find(scripts.begin(), scripts.end(), written.file) != scripts.end()) {
      classifyInto(written.body, depth + 1, found);
    }
  }
}

// A row of an output table. `needle` is a plain text that every match of the expression holds,
// so an output without it is passed over without running the expression: most outputs hold
// none of them, and a plain search costs a fraction of a regular-expression scan. A row whose
// expression is nothing but a plain text has no expression to run: finding the needle is the
// match.
struct Row {
  State state;
  std::string_view verdict;
  std::string_view needle;
  std::optional<Regex> regex;
  bool equalsLine = false;  // every match begins a line with "=" (the pytest summaries)
};

bool holds(std::string_view text, std::string_view needle) {
  // memmem takes lengths, so the views need no terminator and a zero byte in the output does not
  // end the search.
  return ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

// Whether some line may begin with "=": the text does, or an "=" follows a byte that ends a
// line (LF, VT, FF, CR) or may be the last byte of one (NEL U+0085, U+2028, U+2029). Erring
// towards yes only costs running the expression.
bool equalsAtLineStart(std::string_view text) {
  if (text.starts_with('=')) return true;
  for (std::size_t at = text.find('=', 1); at != std::string_view::npos; at = text.find('=', at + 1)) {
    const unsigned char before = static_cast<unsigned char>(text[at - 1]);
    // In UTF-8, U+0085 is C2 85, and U+2028 and U+2029 are E2 80 A8 and E2 80 A9, so one byte is
    // enough to test without decoding.
    if ((before >= '\n' && before <= '\r') || before == 0x85 || before == 0xA8 || before == 0xA9) return true;
  }
  return false;
}

// Outputs are outside text: a row's expression may take at most this many of ICU's time-limit
// units (10000 engine steps each), far above what a real output of any size needs.
constexpr ovix::text::RegexLimits kOutputLimits{1000, 1 << 20};

Row row(State state, std::string_view verdict, std::string_view needle, std::string_view pattern) {
  return Row{state, verdict, needle, Regex::fixed(pattern, Regex::kNone, kOutputLimits)};
}

Row pytest(State state, std::string_view verdict, std::string_view needle, std::string_view pattern) {
  Row r = row(state, verdict, needle, pattern);
  // Only for patterns that open with `(?m)^=`. On any other row the flag would skip outputs that
  // the expression could match.
  r.equalsLine = true;
  return r;
}

// The text counts wherever it stands, even in the middle of a line, so it must be a verdict by
// itself.
Row literal(State state, std::string_view verdict, std::string_view text) {
  return Row{state, verdict, text, std::nullopt};
}

// Built at the first call and shared by later ones. Order matters: an output that holds both
// `error: could not compile` and a cargo `Finished` line reads as failed.
const std::vector<Row>& buildTable() {
  static const std::vector<Row> table{
      literal(State::failed, "cargo: could not compile", "error: could not compile"),
      row(State::failed, "swiftc: error", ".swift:", R"((?m)^\S+\.swift:\d+:\d+: error:)"),
      literal(State::failed, "xcodebuild: BUILD FAILED", "** BUILD FAILED **"),
      row(State::passed, "cargo: Finished", "Finished `", R"((?m)^\s*Finished `)"),
      row(State::passed, "swift: Build complete!", "Build complete!", R"((?m)^\[?.*Build complete!)"),
      literal(State::passed, "xcodebuild: BUILD SUCCEEDED", "** BUILD SUCCEEDED **"),
  };
  return table;
}

// `Executed 5 tests, with 0 failures` holds the needle of the XCTest failure row, but `[1-9]\d*`
// refuses the zero, so a later row reads it as passed. When one suite reports `with 2 failures`
// and another none, the failure row is reached first and decides.
const std::vector<Row>& testTable() {
  static const std::vector<Row> table{
      literal(State::failed, "cargo: test result FAILED", "test result: FAILED"),
      row(State::failed, "XCTest: failures", "Executed ", R"(Executed \d+ tests?, with [1-9]\d* failures?)"),
      row(State::failed, "swift-testing: failed", " Test run with ", "(?m)^\u2718 Test run with .* failed"),
      literal(State::failed, "xcodebuild: TEST FAILED", "** TEST FAILED **"),
      pytest(State::failed, "pytest: failed", " failed", R"((?m)^=+ .*\b\d+ failed\b.*=+$)"),
      literal(State::passed, "cargo: test result ok", "test result: ok."),
      row(State::passed, "XCTest: 0 failures", ", with 0 failures", R"(Executed \d+ tests?, with 0 failures)"),
      row(State::passed, "swift-testing: passed", " Test run with ", "(?m)^\u2714 Test run with .* passed"),
      literal(State::passed, "xcodebuild: TEST SUCCEEDED", "** TEST SUCCEEDED **"),
      pytest(State::passed, "pytest: passed", " passed", R"((?m)^=+ \d+ passed\b.*=+$)"),
  };
  return table;
}

}  // namespace

std::string_view rawValue(Stage stage) {
  switch (stage) {
    case Stage::build: return "build";
    case Stage::test: return "test";
    case Stage::deploy: return "deploy";
  }
  // Reached only by a value that no case names.
  return "build";
}

std::string_view rawValue(State state) {
  switch (state) {
    case State::running: return "running";
    case State::passed: return "passed";
    case State::failed: return "failed";
    case State::stopped: return "stopped";
  }
  return "running";
}

// Goes through `rawValue`, so each word is spelled in one place. The match is exact: `Build` gives
// nothing. A new stage must be added to this list and to the one in `classify`, or it would not be
// read back or reported.
std::optional<Stage> stageFrom(std::string_view raw) {
  for (Stage s : {Stage::build, Stage::test, Stage::deploy}) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

// An unknown word gives nothing here, whereas `rawValue` falls back to `running`.
std::optional<State> stateFrom(std::string_view raw) {
  for (State s : {State::running, State::passed, State::failed, State::stopped}) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

// Gives each stage at most once, in the order build, test, deploy, whatever the command's own
// order: `cargo test && cargo build` gives build, then test. A command with no known stage gives
// an empty list.
std::vector<Stage> classify(std::string_view command) {
  std::vector<Stage> found;
  classifyInto(command, 0, found);
  std::vector<Stage> ordered;
  for (Stage s : {Stage::build, Stage::test, Stage::deploy}) {
    if (std::find(found.begin(), found.end(), s) != found.end()) ordered.push_back(s);
  }
  return ordered;
}

std::optional<Stage> stage(const std::vector<std::string_view>& words) {
  // npx, bunx, pnpx and shells hand on to the words after the first: walked, not recursed, so a
  // long chain of them costs no stack.
  for (std::size_t first = 0; first < words.size(); ++first) {
    const std::string_view written = words[first];
    const std::string tool = ovix::text::to_lower(AgentRecord::lastComponent(written));
    // The slash is looked for in the word as written, so a script run by its path needs no `.sh`
    // to be judged by its name. Deploy words win over test words, and those over build words:
    // `./release-check.sh` is a deploy. A name with none of them still goes on to the tool table.
    if (tool.ends_with(".sh") || written.find('/') != std::string_view::npos) {
      if (containsAny(tool, {"deploy", "release", "publish", "ship"})) return Stage::deploy;
      if (containsAny(tool, {"test", "smoke", "check", "verify"})) return Stage::test;
      if (containsAny(tool, {"build", "compile", "bundle"})) return Stage::build;
    }
    std::vector<std::string> args;
    args.reserve(words.size() - first - 1);
    for (std::size_t i = first + 1; i < words.size(); ++i) args.push_back(ovix::text::to_lower(words[i]));
    bool again = false;
    std::optional<Stage> found = toolStage(tool, args, again);
    // In `npx sh run-tests.sh` the first two words each hand on, and the third is a test by its
    // name.
    if (!again) return found;
  }
  // Reached with no words at all, or when the last one still hands on, as in a bare `npx`.
  return std::nullopt;
}

// Line ends are left out of the views. There is one line more than there are line ends, so an
// empty command gives one empty line and a final newline adds an empty last one.
std::vector<std::string_view> lines(std::string_view command) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < command.size()) {
    const unsigned char c = static_cast<unsigned char>(command[i]);
    std::size_t len = 1;
    bool lineEnd = false;
    if (c < 0x80) {
      lineEnd = c >= '\n' && c <= '\r';
      // CR LF is one line end; taken as two it would put an empty line between every pair.
      if (c == '\r' && i + 1 < command.size() && command[i + 1] == '\n') len = 2;
    } else {
      char32_t scalar;
      len = ovix::text::scalar_at(command, i, scalar);
      lineEnd = ovix::text::is_line_end(scalar);
    }
    if (lineEnd) {
      out.push_back(command.substr(start, i - start));
      start = i + len;
    }
    i += len;
  }
  out.push_back(command.substr(start));
  return out;
}

// Keeps the opener line, which holds the command itself, and drops the body and its terminator, so
// that text being written to a file is not taken for commands being run. A heredoc that is never
// closed drops everything after its opener.
std::vector<std::string_view> withoutHeredocBodies(const std::vector<std::string_view>& lines) {
  std::vector<std::string_view> kept;
  kept.reserve(lines.size());
  // A plain view and a flag rather than an optional: g++ 12 at -O2 takes the optional's
  // payload for uninitialised.
  std::string_view terminator;
  bool open = false;
  for (std::string_view line : lines) {
    if (open) {
      if (trimBlanks(line) == terminator) open = false;
      continue;
    }
    kept.push_back(line);
    if (std::optional<std::string_view> word = heredocTerminator(line)) {
      terminator = *word;
      open = true;
    }
  }
  return kept;
}

// Cuts a command where the shell would start another: `cd a && make test | tee log` gives `cd a`,
// `make test` and `tee log`. The empty piece between the two `&` is dropped by `finish`.
std::vector<std::string> segments(std::string_view command) {
  std::string joined;
  bool firstLine = true;
  for (std::string_view line : withoutHeredocBodies(lines(command))) {
    // The lines are joined again because a quote may run over several of them, and its state must
    // carry across. It also leaves `\n` as the one line end the scan has to know.
    if (!firstLine) joined += '\n';
    joined += line;
    firstLine = false;
  }

  std::vector<std::string> out;
  std::string current;
  auto finish = [&] {
    // A view into `current`, so it must be copied out before the clear.
    const std::string_view trimmed = trimBlanks(current);
    if (!trimmed.empty()) out.emplace_back(trimmed);
    current.clear();
  };
  char quote = 0;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    const char c = joined[i];
    // An escaped character never separates or opens a quote: `\;` stays within its segment. Inside
    // single quotes a backslash is plain text, as in the shell, so there it must not swallow the
    // closing quote.
    if (c == '\\' && quote != '\'' && i + 1 < joined.size()) {
      current += c;
      current += joined[++i];
      continue;
    }
    // Separators inside quotes are text, so `echo "a; b"` is one segment. The quote characters are
    // kept, and an unclosed quote takes in the rest of the command.
    if (quote != 0) {
      current += c;
      if (c == quote) quote = 0;
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
        current += c;
        quote = c;
        break;
      case '\n':
      case ';':
      case '|':
      case '&':
      case '(':
      case ')':
        // Parentheses cut as well, which brings out inner commands: `x=$(cargo build)` gives `x=$`
        // and `cargo build`.
        finish();
        break;
      default:
        current += c;
    }
  }
  finish();
  return out;
}

// Splits at blanks without regard to quotes, then drops leading assignments and wrapper commands,
// so that the first word is the tool. `FOO=1 sudo timeout -k 5 30s cargo test` loses `FOO=1`,
// `sudo`, `timeout`, then `-k`, `5` and `30s`, and gives `cargo test`.
std::vector<std::string_view> words(std::string_view segment) {
  std::vector<std::string_view> all;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < segment.size()) {
    std::size_t len;
    if (blankAt(segment, i, len)) {
      // In a run of blanks `i` equals `start` from the second one on, so no empty words arise.
      if (i > start) all.push_back(segment.substr(start, i - start));
      start = i + len;
    }
    i += len;
  }
  if (start < segment.size()) all.push_back(segment.substr(start));

  std::size_t first = 0;
  while (first < all.size()) {
    const std::string_view word = all[first];
    if (isAssignment(word) || isIn(word, {"time", "nice", "exec", "command", "env", "sudo", "nohup", "export"})) {
      ++first;
    } else if (isIn(word, {"caffeinate", "timeout", "gtimeout"})) {
      ++first;
      while (first < all.size()) {
        const std::string_view w = all[first];
        if (!(w.starts_with("-") || isInteger(w) || (w.ends_with("s") && isInteger(w.substr(0, w.size() - 1))))) break;
        ++first;
      }
    } else if (word == "tarnel") {
      // Everything up to and including `--` belongs to the wrapper: `tarnel x -- make test` leaves
      // `make test`. Without a `--` the word stays as the tool.
      const auto dashes = std::find(all.begin() + static_cast<std::ptrdiff_t>(first) + 1, all.end(), "--");
      if (dashes == all.end()) break;
      first = static_cast<std::size_t>(dashes - all.begin()) + 1;
    } else {
      break;
    }
  }
  // A segment made of wrappers alone, such as `env`, leaves an empty list; `stage` and
  // `executedScript` both accept one.
  all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(first));
  return all;
}

std::optional<std::string> executedScript(const std::vector<std::string_view>& words) {
  if (words.empty()) return std::nullopt;
  const std::string_view first = words[0];
  if (isIn(first, {"bash", "sh", "zsh", "source", "."})) {
    for (std::size_t i = 1; i < words.size(); ++i) {
      // Options are passed over, so `bash -e ./t.sh arg` gives `t.sh`.
      if (!words[i].starts_with("-")) return scriptName(words[i]);
    }
    return std::nullopt;
  }
  // This also names ordinary programs called by path. That does no harm in `classifyInto`, where a
  // name counts only if the same command wrote a file of that name.
  if (first.find('/') != std::string_view::npos || first.ends_with(".sh")) return scriptName(first);
  return std::nullopt;
}

// The counterpart of `withoutHeredocBodies`: it finds openers and terminators by the same tests,
// so both agree on where a body lies, but here the bodies are what is kept. The results own their
// text. A heredoc still open at the end of the command gives nothing.
std::vector<WrittenScript> scriptsWritten(std::string_view command) {
  std::vector<WrittenScript> out;
  std::string_view terminator;
  bool open = false;
  std::optional<std::string> file;
  std::string body;
  bool bodyEmpty = true;
  for (std::string_view line : lines(command)) {
    if (!open) {
      std::optional<std::string_view> word = heredocTerminator(line);
      if (!word) continue;
      terminator = *word;
      open = true;
      file.reset();
      body.clear();
      bodyEmpty = true;
      // `words` has already removed wrappers, so in `sudo tee t.sh <<EOF` the first word is `tee`.
      const std::vector<std::string_view> ws = words(line);
      for (std::size_t i = 0; i < ws.size(); ++i) {
        // The target is sought in three forms, in this order: `> t.sh`, then `>t.sh`, then an
        // argument of `tee`.
        if ((ws[i] == ">" || ws[i] == ">>") && i + 1 < ws.size()) {
          file = scriptName(ws[i + 1]);
          break;
        }
        if (ws[i] == ">" || ws[i] == ">>") break;
      }
      if (!file) {
        for (std::string_view w : ws) {
          if (w.starts_with(">") && w.size() >= 2 && !w.starts_with(">>")) {
            file = scriptName(w.substr(1));
            break;
          }
        }
      }
      if (!file && !ws.empty() && ws[0] == "tee") {
        for (std::size_t i = 1; i < ws.size(); ++i) {
          // Skips options and an attached opener, so both `tee -a t.sh <<EOF` and `tee <<EOF t.sh`
          // give `t.sh`.
          if (!ws[i].starts_with("-") && !ws[i].starts_with("<<")) {
            file = scriptName(ws[i]);
            break;
          }
        }
      }
      continue;
    }
    if (trimBlanks(line) == terminator) {
      open = false;
      // A heredoc with no target file, such as a plain `cat <<EOF`, is followed to its end all the
      // same, or its body lines would be searched for openers.
      if (file) out.push_back(WrittenScript{std::move(*file), std::move(body)});
      // An optional still holds a value after it is moved from, and a moved-from string has
      // unspecified contents, so both are reset here.
      file.reset();
      body.clear();
      bodyEmpty = true;
      continue;
    }
    // The flag cannot be replaced by `body.empty()`: after a blank first line the body is still
    // empty, and its newline would be lost. The lines "" and "x" must give "\nx".
    if (!bodyEmpty) body += '\n';
    body += line;
    bodyEmpty = false;
  }
  return out;
}

// No value means that the output holds no known verdict, not that the run passed. Deploys have no
// table, so they never get one.
std::optional<std::pair<State, std::string>> said(std::string_view output, Stage stage) {
  if (stage == Stage::deploy) return std::nullopt;
  std::optional<icu::UnicodeString> utf16;  // made once, for the first expression to run
  for (const Row& r : stage == Stage::build ? buildTable() : testTable()) {
    if (!holds(output, r.needle)) continue;
    if (r.equalsLine && !equalsAtLineStart(output)) continue;
    if (r.regex) {
      if (!utf16) utf16 = ovix::text::to_utf16(output);
      if (!ovix::text::RegexRun(*r.regex, *utf16).next()) continue;
    }
    return std::pair(r.state, std::string(r.verdict));
  }
  return std::nullopt;
}

// Takes the leading run of dashes and numeric characters and parses it whole: `12 tests` gives 12
// and `-1` gives -1. Leading white space is not skipped, so ` 3` gives nothing.
std::optional<std::int64_t> leadingInteger(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size()) {
    char32_t scalar;
    const std::size_t len = ovix::text::scalar_at(text, end, scalar);
    if (scalar != U'-' && !ovix::text::is_numeric(scalar)) break;
    end += len;
  }
  if (end == 0) return std::nullopt;
  return ovix::text::parse_int(text.substr(0, end));
}

// `Exit code 101` followed by other text gives 101. The words must open the text, and no value
// means that no code was read, which is not the same as zero.
std::optional<std::int64_t> exitCode(std::string_view text) {
  constexpr std::string_view prefix = "Exit code ";
  if (!text.starts_with(prefix)) return std::nullopt;
  return leadingInteger(text.substr(prefix.size()));
}

}  // namespace mox::AgentPipeline
