// The one reader of the program's command lines. Each verb has a row of rules (ArgRules, in
// verb_table.cc), and the holder form one of its own (holder_flags.cc), that says which flags it
// takes, how many ids, and what follows them; check_args reads the words once against that row
// into a ParsedArgs, and the caller reads that value and nothing else. A verb cannot read a flag
// its row does not declare: the accessors stop the program on such a read, so a verb and its row
// cannot drift apart.
//
// Words, as the reader tells them apart:
//   - a flag is a word that begins with "-" (other than "--" itself) standing before the first
//     "--". Until a verb's free text begins, every such word must be one of the row's flags, and
//     one that is not is refused as a flag ("unknown flag -r"), never taken for an id; inside
//     the free text the row's own flags are still read, and any other is a word of it;
//   - "-h" and "--help" ask for help where a flag may stand and the free text has not begun;
//     inside free text they are text like any other word;
//   - a value flag takes the word after it as it stands, "-x" included, unless that word is
//     "--", another of the row's flags or a question for help: then its value was left out;
//   - every other word is an id (a positional) while the row has room for one, then a word of
//     the free text, the words passed on, or a word too many. The holder's row has no ids: its
//     command begins at the first such word, and from there on nothing is read.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovix {

class ArgReader;

using ArgList = std::vector<std::string>;

struct FlagRule {
  enum Kind {
    kBare,     // a flag alone: given or not
    kValue,    // a flag and the word after it
    kIgnored,  // taken and never read (an option callers may pass that changes nothing); it is
               // not shown in the usage line
  };
  std::string_view name;
  Kind kind = kBare;
  bool required = false;  // the verb cannot run without it: missing, the usage line answers
};

enum class ArgTail {
  kNone,     // nothing after the ids; "--" has no place
  kText,     // free text after the ids, every word as it stands ("--" and "-h" included); only
             // the verb's own flags are read inside it, before a "--"
  kPrompt,   // free text as kText, except that a "--" right after the ids only ends the flags
             // and is no word of the text (`say <id> -- -x` says "-x")
  kPassOn,   // after the first "--", words the verb passes on unread (a tool's arguments)
  kCommand,  // the holder's command, as env and nohup read theirs: it begins after a "--" or at
             // the first word that is no flag (nor a flag's value), whichever comes first, and
             // every word from there on is the command's, unread
};

// How a row treats what the user gives twice or empty.
enum class ArgStyle {
  kVerb,    // a bare flag may be repeated; an empty value is refused
  kHolder,  // every flag is given once; an empty value is a value, which the holder judges
};

inline constexpr std::size_t kAnyNumber = std::numeric_limits<std::size_t>::max();

struct ArgRules {
  std::span<const FlagRule> flags;
  std::size_t positionals = 0;  // at most this many ids
  std::size_t required = 0;     // at least this many, else the usage line answers
  ArgTail tail = ArgTail::kNone;
  ArgStyle style = ArgStyle::kVerb;
};

// The first word the reader refused, and why.
struct ArgFault {
  enum Kind { kUnknown, kNeedsValue, kEmptyValue, kTwice } kind;
  std::string arg;  // the word as it was given

  bool operator==(const ArgFault&) const = default;
};

// The words of one command line as its row reads them.
class ParsedArgs {
 public:
  explicit ParsedArgs(const ArgRules& rules) : rules_(&rules) {}

  // "-h" or "--help" stood where a flag may.
  bool help() const { return help_; }
  // The first word refused, if any.
  const std::optional<ArgFault>& fault() const { return fault_; }
  // Something the row requires is missing: an id, the free text, or a required flag.
  bool incomplete() const;
  // Every flag the row requires stood among the words (with or without a good value): of a
  // verb's several forms, the one these words were meant for.
  bool required_flags_given() const;

  // The value of a value flag the row declares, when given.
  std::optional<std::string> flag_value(std::string_view flag) const;
  // Whether a bare flag the row declares was given.
  bool has(std::string_view flag) const;
  // The ids, in order; `positional(i)` is the i-th, which the row must have room for.
  const std::vector<std::string>& positionals() const { return positionals_; }
  const std::string& positional(std::size_t i) const;
  // The free text, its words joined with single blanks (kText, kPrompt).
  std::string text() const;
  // The words passed on (kPassOn: after the first "--"; kCommand: the command).
  const ArgList& passed_on() const;

  // "unknown flag <f>" (a word that begins with "-"), "unknown argument <a>" (any other),
  // "<flag> needs a value", ... as the user reads it, the word shown with its control
  // characters escaped.
  std::string fault_text() const;

 private:
  friend class ArgReader;
  const FlagRule* declared(std::string_view flag) const;
  const FlagRule& declared_as(std::string_view flag, FlagRule::Kind kind) const;

  const ArgRules* rules_;
  bool help_ = false;
  std::optional<ArgFault> fault_;
  std::vector<std::pair<std::string_view, std::string>> values_;
  std::vector<std::string_view> bare_;
  std::vector<std::string_view> seen_;  // every declared flag met, good or not
  std::vector<std::string> positionals_;
  ArgList text_;
  ArgList passed_on_;
};

// Reads `args` (the words after the verb, or the holder form's whole list) by `rules`. The
// reading goes on past a refused word, so that help asked for anywhere a flag may stand is still
// seen; only the first refusal is kept. `rules` must outlive the result.
ParsedArgs check_args(const ArgList& args, const ArgRules& rules);

// The arguments from `first` on, joined with single spaces.
std::string join_args(const ArgList& args, std::size_t first);

}  // namespace ovix
