/*
 * Checks what was typed or asked for, words the panel and the messages, and saves a secret by
 * running the tool with the value on its standard input. store() passes the name through
 * nameProblem and the value through prepare before it starts anything, then storedOf turns the run
 * into a status and a message, with scrubbed as the last step before the tool's output is shown.
 * The functions share no state; panelText and panelOptions read the fields of the request they are
 * called on.
 */
#include "core/approvals/tarnel_ask.h"

#include "base/json_fields.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "base/utf8.h"

namespace mox {

namespace {

using ovix::text::Trim;

constexpr std::size_t kMaxWhy = 300;
// ASCII only: cleanWhy compares these as single bytes.
constexpr std::string_view kMarkup = "*`#[]<>~";

bool asciiLetterOrUnderscore(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

// The digit test comes first so that "9A" gets its own message; "-x" is "invalid" and "A-B" gets
// the list of allowed characters. Bytes of non-ASCII letters fail the ranges as well. Since a name
// can't begin with a hyphen, the tool can't take it for an option when store() puts it after
// "set".
std::optional<std::string> TarnelAsk::nameProblem(std::string_view name) {
  const std::string shown(name);
  if (name.empty()) return "empty name";
  const char first = name.front();
  if (first >= '0' && first <= '9') return shown + ": must not start with a digit";
  if (!asciiLetterOrUnderscore(first)) return shown + ": invalid";
  for (const char c : name) {
    if (!asciiLetterOrUnderscore(c) && !(c >= '0' && c <= '9')) {
      return shown + ": only [A-Za-z0-9_] allowed";
    }
  }
  return std::nullopt;
}

// Trimming comes after the mapping, because removed markup and replaced controls can leave spaces
// at the ends. A reason of "***" ends up as nothing, and "`rm`\n*now*" becomes "rm now".
std::optional<std::string> TarnelAsk::cleanWhy(const std::optional<std::string>& why) {
  if (!why) return std::nullopt;
  std::string mapped;
  ovix::text::for_each_scalar(*why, [&](char32_t c, std::size_t, std::size_t) {
    if (ovix::text::is_control(c)) {
      // The range test has to come before the cast, which keeps only the low byte: U+012A would
      // turn into 0x2A, the asterisk, and be lost.
      mapped += ' ';
    } else if (c >= 0x80 || kMarkup.find(static_cast<char>(c)) == std::string_view::npos) {
      ovix::utf8::append(mapped, c);
    }
  });
  const std::string_view trimmed = ovix::text::trim(mapped, Trim::white_space_and_line_ends);
  if (trimmed.empty()) return std::nullopt;
  return ovix::text::grapheme_clip(trimmed, kMaxWhy);
}

// Trimming first lets a pasted "abc\n" through as "abc", while "a\nb" is multiline.
TarnelAsk::Value TarnelAsk::prepare(std::string_view value) {
  const std::string_view trimmed = ovix::text::trim(value, Trim::white_space_and_line_ends);
  if (trimmed.empty()) return Value{Value::Kind::empty, {}};
  bool lineEnd = false;
  bool control = false;
  ovix::text::for_each_scalar(trimmed, [&](char32_t c, std::size_t, std::size_t) {
    lineEnd = lineEnd || ovix::text::is_line_end(c);
    control = control || ovix::text::is_control(c);
  });
  // A line feed is a control as well as a line end, so this test goes first; the other way round,
  // a value of several lines would be reported as `control`.
  if (lineEnd) return Value{Value::Kind::multiline, {}};
  if (control) return Value{Value::Kind::control, {}};
  return Value{Value::Kind::ok, std::string(trimmed)};
}

// Takes exactly three words, split at runs of spaces and tabs: "!tarnel  set FOO" gives FOO, and
// "tarnel set FOO bar" gives nothing. The name comes back unchecked; nameProblem judges it.
std::optional<std::string> TarnelAsk::typedCommand(std::string_view line) {
  std::string_view text = ovix::text::trim(line, Trim::white_space_and_line_ends);
  if (text.starts_with('!')) text.remove_prefix(1);
  std::vector<std::string_view> words;
  std::size_t start = 0;
  // At the last word `end` is the size, so `start` becomes size + 1 and the loop stops. Empty
  // stretches between separators are skipped.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (words.size() != 3 || words[0] != "tarnel" || words[1] != "set") return std::nullopt;
  return std::string(words[2]);
}

std::string TarnelAsk::panelText(std::string_view tab, bool entering) const {
  const std::string t(tab);
  std::string text = byAgent ? t + " asks you to save a key in tarnel as " + name + "."
                             : "Save a key in tarnel as " + name + ".";
  if (replaces) {
    text += "\n\nA key named " + name +
            " is already stored. Saving replaces it, so \u21b5 won't do it: press REPLACE.";
  }
  text += entering ? "\n\nType or paste it in the field below. It goes straight to tarnel. " + t +
                         " never sees it."
                   : "\n\nWhat you enter goes straight to tarnel. " + t +
                         " only learns the name and whether it saved.";
  // The reason goes in as it stands, so cleanWhy has to have run before this.
  if (why) text += "\n\n" + t + "'s reason, in its own words: \u201c" + *why + "\u201d";
  return text;
}

std::vector<std::string> TarnelAsk::panelOptions(bool entering) const {
  if (!entering) return {};
  // Has to stay the same word that panelText tells the operator to press when a key is replaced.
  const std::string word = replaces ? "REPLACE" : "SAVE";
  return {word, word + " + ARM \u00b7 TOUCH ID", "CANCEL"};
}

// Works on its own copy, so the caller's environment keeps its variables. Only the start of a name
// counts, in this exact case: "TARNEL_X" goes, "MY_TARNEL_X" stays.
Environment TarnelAsk::toolEnvironment(Environment env) {
  std::erase_if(env, [](const auto& item) {
    return item.first.starts_with("TARNEL_") || item.first.starts_with("PELLOW_");
  });
  return env;
}

TarnelAsk::Stored TarnelAsk::store(const std::string& binary, const std::string& name,
                                   std::string_view value, double limit) {
  return store(binary, name, value, limit, current_environment());
}

TarnelAsk::Stored TarnelAsk::store(const std::string& binary, const std::string& name,
                                   std::string_view value, double limit, const Environment& env) {
  if (std::optional<std::string> problem = nameProblem(name)) return Stored{2, *problem};
  const Value prepared = prepare(value);
  // Empty, multi-line and control-holding values all end here with the same message; a caller that
  // wants to tell them apart asks prepare() itself.
  if (prepared.kind != Value::Kind::ok) return Stored{2, "nothing to store"};
  RunRequest request;
  request.command.argv = {binary, "set", name};
  request.command.env = toolEnvironment(env);
  request.stdin_mode = Input::pipe;
  request.input = prepared.text;
  request.stdout_mode = Output::capture;
  // Merged so that error text lands in run.out too, where storedOf passes it through scrubbed.
  request.stderr_mode = ErrorOutput::merge;
  request.timeout = limit;
  const RunResult run = mox::run(request);
  // The trimmed text, not the caller's `value`, is what the tool received and so what its output
  // has to be searched for.
  return storedOf(run, prepared.text);
}

TarnelAsk::Stored TarnelAsk::storedOf(const RunResult& run, std::string_view value) {
  if (!run.started) return Stored{126, "couldn't run tarnel: " + run.start_error};
  // A death by a signal gives the signal's number, never 0.
  const std::int32_t status = run.exit.status();
  // A tool may exit with 0 without having read everything, and that must not count as saved: 0
  // becomes 74, while a status of 3 stays 3. The tool's own output is left out here.
  if (!run.input_complete) {
    return Stored{status != 0 ? status : 74,
                  "the key didn't reach tarnel whole. Part of it may be stored, so enter it "
                  "again"};
  }
  return Stored{status, scrubbed(ovix::utf8::lossy(run.out), value)};
}

std::string TarnelAsk::scrubbed(std::string_view output, std::string_view value) {
  // An empty value is found in every string, so without the first test all output would be
  // withheld.
  if (!value.empty() && output.find(value) != std::string_view::npos) {
    return "tarnel refused (its message held the value, so it isn't shown)";
  }
  return std::string(ovix::text::trim(output, Trim::white_space_and_line_ends));
}

// An absent `armed` differs from false: the message then says nothing about arming, while false
// tells the agent that reads may be refused.
std::string TarnelAsk::savedSarn(std::string_view name, std::optional<bool> armed) {
  const std::string n(name);
  const std::string entered =
      " The operator entered it in Mox; the value did not pass through this session. ";
  const std::string run = "`tarnel run " + n + " -- \u2026`";
  if (!armed) return "tarnel: " + n + " is saved." + entered + "Use " + run + ".";
  if (*armed) {
    return "tarnel: " + n + " is saved and armed for unattended reads." + entered + "Use " + run +
           ".";
  }
  return "tarnel: " + n + " is saved but NOT armed (the Touch ID step didn't finish)." + entered +
         run + " may be refused until it's armed.";
}

std::string TarnelAsk::cancelledSarn(std::string_view name) {
  return "tarnel: the operator cancelled saving " + std::string(name) + ". Nothing was stored.";
}

// The first row with the name decides, and later ones are not looked at. Throwing for an
// unreadable listing keeps that case apart from a name that has no owner.
std::optional<std::string> TarnelAsk::boundOwner(std::string_view name,
                                                 std::string_view ownerList) {
  const std::optional<nlohmann::json> listing = ovix::json::parse_object(ownerList);
  const nlohmann::json* rows = listing ? ovix::json::array_field(*listing, "rows") : nullptr;
  if (rows == nullptr || !ovix::json::is_list_of_objects(*rows)) throw Bad();
  for (const nlohmann::json& row : *rows) {
    const std::string* rowName = ovix::json::text_field(row, "name");
    if (rowName == nullptr || *rowName != name) continue;
    const std::string* kind = ovix::json::text_field(row, "class");
    if (kind == nullptr || *kind != "owner") return std::nullopt;
    const std::string* identity = ovix::json::text_field(row, "identity");
    // An owner row without an identity still counts as bound, so a general phrase stands in for
    // the missing text.
    return identity != nullptr ? *identity : std::string("an owner");
  }
  return std::nullopt;
}

}  // namespace mox
