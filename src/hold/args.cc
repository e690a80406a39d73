#include "hold/args.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/log_escape.h"

namespace ovix {
namespace {

// Where flags may stand, a word that begins with "-" can only be meant as one: "-r" given to a
// verb that has no such flag is named as a flag, not taken for an id.
bool is_flag_like(std::string_view arg) { return arg.starts_with('-') && arg != "--"; }

bool is_help(std::string_view arg) { return arg == "-h" || arg == "--help"; }

bool has_text(ArgTail tail) { return tail == ArgTail::kText || tail == ArgTail::kPrompt; }

bool contains(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A verb that reads what its row does not declare is a fault of this program, not of the user's
// words: it stops here, loudly, wherever a test first takes that path.
[[noreturn]] void misread(std::string_view what) {
  std::fprintf(stderr, "ovix-hold: internal error: a verb read %.*s, which its row does not declare\n",
               static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace

const FlagRule* ParsedArgs::declared(std::string_view flag) const {
  for (const FlagRule& rule : rules_->flags) {
    if (rule.name == flag) return &rule;
  }
  return nullptr;
}

const FlagRule& ParsedArgs::declared_as(std::string_view flag, FlagRule::Kind kind) const {
  const FlagRule* rule = declared(flag);
  if (!rule || rule->kind != kind) misread("the flag " + std::string(flag));
  return *rule;
}

bool ParsedArgs::required_flags_given() const {
  return std::all_of(rules_->flags.begin(), rules_->flags.end(),
                     [this](const FlagRule& rule) { return !rule.required || contains(seen_, rule.name); });
}

bool ParsedArgs::incomplete() const {
  if (positionals_.size() < rules_->required) return true;
  if (has_text(rules_->tail) && text_.empty()) return true;
  return std::any_of(rules_->flags.begin(), rules_->flags.end(), [this](const FlagRule& rule) {
    if (!rule.required) return false;
    return rule.kind == FlagRule::kValue ? !flag_value(rule.name) : !has(rule.name);
  });
}

std::optional<std::string> ParsedArgs::flag_value(std::string_view flag) const {
  const FlagRule& rule = declared_as(flag, FlagRule::kValue);
  for (const auto& [name, value] : values_) {
    if (name == rule.name) return value;
  }
  return std::nullopt;
}

bool ParsedArgs::has(std::string_view flag) const {
  return contains(bare_, declared_as(flag, FlagRule::kBare).name);
}

const std::string& ParsedArgs::positional(std::size_t i) const {
  if (i >= rules_->positionals || i >= positionals_.size()) misread("id number " + std::to_string(i + 1));
  return positionals_[i];
}

std::string ParsedArgs::text() const {
  if (!has_text(rules_->tail)) misread("free text");
  return join_args(text_, 0);
}

const ArgList& ParsedArgs::passed_on() const {
  if (rules_->tail != ArgTail::kPassOn && rules_->tail != ArgTail::kCommand) misread("words after --");
  return passed_on_;
}

std::string ParsedArgs::fault_text() const {
  if (!fault_) return {};
  const std::string shown = escape_controls(fault_->arg);
  switch (fault_->kind) {
    case ArgFault::kUnknown:
      return (is_flag_like(fault_->arg) ? "unknown flag " : "unknown argument ") + shown;
    case ArgFault::kNeedsValue:
      return shown + " needs a value";
    case ArgFault::kEmptyValue:
      return shown + " has an empty value";
    case ArgFault::kTwice:
      return shown + " is given twice";
  }
  return {};
}

// One reading of one command line: the words in order, each told apart once. It ends at the
// last word, or where the holder's command begins.
class ArgReader {
 public:
  ArgReader(const ArgList& args, const ArgRules& rules) : args_(args), rules_(rules), out_(rules) {}

  ParsedArgs read() && {
    for (; at_ < args_.size(); ++at_) {
      const std::string& arg = args_[at_];
      if (!flags_open_) {
        add_word(arg);
      } else if (rules_.tail == ArgTail::kCommand && !is_flag_like(arg) && arg != "--") {
        // The first word that is no flag is the command's, and so is every word after it.
        pass_on_from(at_);
        break;
      } else if (arg == "--") {
        if (ends_with_passed_on()) break;
      } else if (is_help(arg) && !in_text()) {
        out_.help_ = true;
      } else if (const FlagRule* flag = out_.declared(arg)) {
        take_flag(*flag);
      } else if (is_flag_like(arg) && !in_text()) {
        refuse(ArgFault::kUnknown, arg);
      } else {
        add_word(arg);
      }
    }
    return std::move(out_);
  }

 private:
  // The free text begins once the ids are all there; from then on "-h" and flags that are not
  // the verb's own are words of it.
  bool in_text() const { return has_text(rules_.tail) && out_.positionals_.size() >= rules_.positionals; }

  void refuse(ArgFault::Kind kind, const std::string& arg) {
    if (!out_.fault_) out_.fault_ = ArgFault{kind, arg};
  }

  void pass_on_from(std::size_t first) {
    out_.passed_on_.assign(args_.begin() + static_cast<std::ptrdiff_t>(first), args_.end());
  }

  void add_word(const std::string& arg) {
    if (!in_text() && out_.positionals_.size() < rules_.positionals) {
      out_.positionals_.push_back(arg);
    } else if (has_text(rules_.tail)) {
      out_.text_.push_back(arg);
    } else {
      refuse(ArgFault::kUnknown, arg);
    }
  }

  // A "--" where flags may stand. True when the words after it are passed on unread, which ends
  // the reading.
  bool ends_with_passed_on() {
    if (rules_.tail == ArgTail::kPassOn || rules_.tail == ArgTail::kCommand) {
      pass_on_from(at_ + 1);
      return true;
    }
    // Before the id it would be taken for the id; a verb without text has no place for it.
    if (!has_text(rules_.tail) || out_.positionals_.empty()) {
      refuse(ArgFault::kUnknown, "--");
      return false;
    }
    flags_open_ = false;
    // Among the ids, and right after them for a prompt, it only ends the flags; inside the text
    // it is a word of it.
    if (in_text() && !(rules_.tail == ArgTail::kPrompt && out_.text_.empty())) out_.text_.push_back("--");
    return false;
  }

  void take_flag(const FlagRule& flag) {
    out_.seen_.push_back(flag.name);
    if (flag.kind == FlagRule::kValue) {
      take_value(flag);
      return;
    }
    if (contains(out_.bare_, flag.name) && rules_.style == ArgStyle::kHolder) {
      refuse(ArgFault::kTwice, args_[at_]);
    }
    out_.bare_.push_back(flag.name);
  }

  void take_value(const FlagRule& flag) {
    const std::string& arg = args_[at_];
    // A value that is "--", another of the row's flags or a question for help means this
    // flag's value was left out.
    const std::size_t next = at_ + 1;
    if (next >= args_.size() || args_[next] == "--" || out_.declared(args_[next]) ||
        (is_help(args_[next]) && !in_text())) {
      refuse(ArgFault::kNeedsValue, arg);
      return;
    }
    const std::string& value = args_[++at_];
    if (value.empty() && rules_.style == ArgStyle::kVerb) {
      refuse(ArgFault::kEmptyValue, arg);
    } else if (std::any_of(out_.values_.begin(), out_.values_.end(),
                           [&flag](const auto& given) { return given.first == flag.name; })) {
      // The first would be used and the second quietly dropped.
      refuse(ArgFault::kTwice, arg);
    } else {
      out_.values_.emplace_back(flag.name, value);
    }
  }

  const ArgList& args_;
  const ArgRules& rules_;
  ParsedArgs out_;
  std::size_t at_ = 0;
  bool flags_open_ = true;  // no "--" has ended the flags yet
};

ParsedArgs check_args(const ArgList& args, const ArgRules& rules) { return ArgReader(args, rules).read(); }

std::string join_args(const ArgList& args, std::size_t first) {
  std::string out;
  for (std::size_t i = first; i < args.size(); ++i) {
    if (i > first) out.push_back(' ');
    out.append(args[i]);
  }
  return out;
}

}  // namespace ovix
