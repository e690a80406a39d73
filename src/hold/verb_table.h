// The client verbs, one entry each: the one place where what each verb's command line takes is
// written (the holder form's row is beside its reader, holder/holder_flags.h). A verb's entry
// holds its name, its usage line (printed after "ovix-hold: usage: ovix-hold " when its arguments
// are incomplete or refused, and after "usage: ovix-hold " on standard output when --help is
// asked for) and its forms: the rules its words are read by (check_args) and the function that
// runs on what was read. Most verbs have one form; `models` has two (`models <id>`, `models
// --agent <tool>`). Each verb lives in a file of its own under verbs/, which opens with what its
// entry holds. A verb returns its Outcome; none of them ends the process.
#pragma once

#include <span>
#include <string_view>

#include "hold/args.h"
#include "hold/exit.h"

namespace ovix {

struct VerbForm {
  ArgRules args;
  Outcome (*run)(const ParsedArgs& args);
};

struct Verb {
  std::string_view name;
  std::string_view usage;
  std::span<const VerbForm> forms;
};

std::span<const Verb> verb_table();

// The verb named exactly `name`, or null.
const Verb* find_verb(std::string_view name);

// A verb's words read by the form they were meant for: the first form that takes them whole;
// else, when help was asked for, that reading; else the first form whose required flags stand
// among them; else the first form that requires none.
struct VerbReading {
  const VerbForm* form;
  ParsedArgs args;
};
VerbReading read_verb_args(const Verb& verb, const ArgList& args);

// Runs the verb `verb` with `args`; "unknown verb <verb>" (status 1) when there is none. Asked
// for help, it prints the verb's usage line instead (status 0) and runs nothing. Arguments the
// verb does not take are refused, before it runs, with two lines on standard error (status 1):
// "ovix-hold: <verb>: <why>" and the verb's usage line; arguments it needs and lacks, with the
// usage line alone.
Outcome cmd_dispatch(std::string_view verb, const ArgList& args);

}  // namespace ovix
