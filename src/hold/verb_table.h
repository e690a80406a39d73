// The client verbs, one entry each: its name, its usage line (printed after "ovix-hold: usage:
// ovix-hold " when its arguments are incomplete or refused, and after "usage: ovix-hold " on
// standard output when --help is asked for), the arguments it takes and the function that runs
// it. Each verb lives in a file of its own under verbs/, which opens with what its entry holds.
// A verb gets the arguments after its name and returns its Outcome; none of them ends the
// process.
#pragma once

#include <span>
#include <string_view>

#include "hold/args.h"
#include "hold/exit.h"

namespace ovix {

struct Verb {
  std::string_view name;
  std::string_view usage;
  ArgRules args;  // the flags and positionals it takes (check_args)
  Outcome (*run)(ArgList& args);
};

std::span<const Verb> verb_table();

// The verb named exactly `name`, or null.
const Verb* find_verb(std::string_view name);

// Whether a verb's arguments ask for its usage: "--help" or "-h" before the first "--". After
// "--" they are the text or vendor arguments the verb passes on.
bool asks_for_help(const ArgList& args);

// Runs the verb `verb` with `args`; "unknown verb <verb>" (status 1) when there is none. Asked
// for help, it prints the verb's usage line instead (status 0) and runs nothing. Arguments the
// verb does not take are refused, before it runs, with two lines on standard error (status 1):
// "ovix-hold: <verb>: <why>" (check_args) and the verb's usage line.
Outcome cmd_dispatch(std::string_view verb, ArgList& args);

}  // namespace ovix
