// The argument helpers every verb and holder mode share. An argument list is the program's
// arguments after its own name (or, for a verb, after the verb), and the helpers take flags out
// of it in place, so that what is left over is what the caller reads next.
//
// "--" ends the flags: a flag or a flag's value standing after the first "--" belongs to the
// command or vendor arguments that follow it and is never taken.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ovix {

using ArgList = std::vector<std::string>;

// Takes `name` and the argument after it out of `args` and returns that value, unchanged even
// when it begins with "-". Only arguments before the first "--" are searched, and the value must
// stand before it too; otherwise (or when the flag is absent) nothing is returned and `args` is
// left as it was. A flag given twice yields its first value; the second pair stays in `args`.
std::optional<std::string> flag_value(ArgList& args, std::string_view name);

// Position of the first "--owner-only" (respectively "--allow-cli-answers") before the first
// "--"; nothing when absent or when "--" comes first. The caller removes the item.
std::optional<std::size_t> find_owner_only(const ArgList& args);
std::optional<std::size_t> find_allow_cli_answers(const ArgList& args);

// Position of the first argument that is exactly "--".
std::optional<std::size_t> find_double_dash(const ArgList& args);

struct IdAndValue {
  std::string id;
  std::string value;
};

// For the verbs of the form `<verb> <id> <value…>`: the first argument as the id and the others
// joined with single spaces as the value; only the id stays in `args`. A "--" after the id only
// ends the flags and is no part of the value (`say <id> -- -x` says "-x"). Nothing (and `args` as
// it was) without an id and a value: the verb answers with its usage line.
std::optional<IdAndValue> usage_error(ArgList& args);

// Removes the first "--" at or after position `from`: what follows it is taken as it stands, and
// the "--" itself is no argument of the verb's.
void drop_end_of_flags(ArgList& args, std::size_t from);

// The arguments from `first` on, joined with single spaces.
std::string join_args(const ArgList& args, std::size_t first);

// What a verb takes, so that whatever else is given is refused before the verb does anything:
// a mistyped flag is never quietly ignored, nor read as an id or as part of a value.
//
// A flag is an argument beginning with "--" (other than "--" itself) that stands before the
// first "--" (and, for a verb whose value is free text, before that text begins). The others
// before it are positionals: the verb's ids, then, for a verb with a value of several words, the
// words of that value.
struct FlagRule {
  enum Kind { kBare, kValue };
  std::string_view name;
  Kind kind = kBare;
};

enum class ArgTail {
  kNone,    // nothing beyond the positionals, and no "--"
  kWords,   // further words after them make one value; a "--" after the first positional ends
            // the flags, and what follows is taken word for word (`set-model <id> -- -x`)
  kText,    // once the positionals are given, every further argument is a word of the value as
            // it stands, one that begins with "--" too: a prompt is free text, and the verb has
            // no flag it could be a typo of (`say <id> --verbose please`)
  kPassOn,  // after a "--", anywhere, arguments the verb passes on unread (a tool's arguments)
};

struct ArgRules {
  std::span<const FlagRule> flags;
  std::size_t positionals = 0;  // at most this many positionals (before any words of a value)
  ArgTail tail = ArgTail::kNone;
};

// Whether `args` hold only what `rules` allow; otherwise the first refusal, in the words the
// user sees after the verb's name: "unknown argument <a>" (a flag the verb does not know, or a
// "--" where none belongs), "unexpected argument <a>" (a positional too many), "<flag> needs a
// value" (none follows before "--", or the next argument is one of the verb's own flags),
// "<flag> has an empty value", "<flag> is given twice" (a flag with a value, which the verb takes
// once). A bare flag may be repeated. Arguments that are missing are not looked at: the verb
// answers those with its usage line.
Result<void> check_args(const ArgList& args, const ArgRules& rules);

}  // namespace ovix
