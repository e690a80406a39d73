// Which pipeline stages (build, test, deploy) a shell command runs, what a command's output says
// about its outcome, and which exit status a failed tool result reports: the judgements the
// pipeline runs of an agent's transcript are made of. Nothing is executed; the command is read
// as text, with enough shell to split it into simple commands, skip assignments and wrapper
// commands, see through package runners and shell invocations, and follow a script that the
// same command writes with a heredoc and then runs.
//
// Texts are UTF-8. Words are the pieces of a segment between spaces and tabs (the Unicode space
// separators and the tab); quote characters stay part of the words. Line breaks are the line-end
// characters of base/text/char_class.h, CR LF counting once.
//
// The output tables are ICU regular expressions compiled once per process and shared (a row that
// is a plain text is searched as one); an output is outside text, so each expression runs under
// a step limit, and an expression that trips it counts as not matching. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mox::AgentPipeline {

// The order of the cases is the order of every list of stages or runs the pipeline returns.
enum class Stage { build, test, deploy };
enum class State { running, passed, failed, stopped };

std::string_view rawValue(Stage stage);
std::string_view rawValue(State state);
std::optional<Stage> stageFrom(std::string_view raw);
std::optional<State> stateFrom(std::string_view raw);

// The stages a command runs, without repeats, in the order build, test, deploy. Scripts that
// the command writes through a heredoc and then runs are classified by their bodies (to a
// nesting of scriptDepth scripts written inside scripts; deeper ones are not followed).
inline constexpr int scriptDepth = 8;
std::vector<Stage> classify(std::string_view command);

// The stage of one simple command's words (after words()), or none.
std::optional<Stage> stage(const std::vector<std::string_view>& words);

// The simple commands of a command, in order, trimmed of spaces and tabs, none empty. Heredoc
// bodies are left out; a line break, ";", "|", "&", "(" or ")" outside quotes separates; a
// backslash escapes the next character except inside single quotes.
std::vector<std::string> segments(std::string_view command);

// The words of a segment without leading variable assignments and wrapper commands (time,
// nice, exec, command, env, sudo, nohup, export; caffeinate, timeout and gtimeout with their
// flags and durations; tarnel up to its "--"). Views into `segment`.
std::vector<std::string_view> words(std::string_view segment);

// The script file a simple command runs (as "bash x.sh", "source x", "./x.sh", "dir/x"),
// without surrounding quote characters and a leading "./"; none when it runs no script.
std::optional<std::string> executedScript(const std::vector<std::string_view>& words);

struct WrittenScript {
  std::string file;
  std::string body;  // the heredoc's lines joined with "\n"
  friend bool operator==(const WrittenScript&, const WrittenScript&) = default;
};

// The files a command writes through heredocs ("cat > f <<EOF", "cat <<EOF >f", "tee f <<EOF"),
// with the heredoc bodies, in order. A heredoc still open at the end writes nothing.
std::vector<WrittenScript> scriptsWritten(std::string_view command);

// The lines without heredoc bodies and their terminator lines; an unterminated heredoc drops
// every remaining line. A "<<" beside another "<" (a here-string, "<<<") opens no heredoc.
std::vector<std::string_view> withoutHeredocBodies(const std::vector<std::string_view>& lines);

// The command split at line breaks, empty lines kept.
std::vector<std::string_view> lines(std::string_view command);

// The state and verdict an output earns by the stage's table (build and test; deploy has none):
// the first row whose expression matches anywhere in the output. Failure rows come first, so an
// output with a failure and a success summary is failed.
std::optional<std::pair<State, std::string>> said(std::string_view output, Stage stage);

// The exit status of a tool result that begins "Exit code <n>".
std::optional<std::int64_t> exitCode(std::string_view text);

// The integer that the characters at the start of `text` spell while they are numeric or "-"
// (the form of an exit status in a tool result or a task notice); none when they do not read.
std::optional<std::int64_t> leadingInteger(std::string_view text);

}  // namespace mox::AgentPipeline
