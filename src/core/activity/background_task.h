// Background tasks of an agent tool: the shell commands it leaves running. Each is shown with a
// short label, and the ones that wait until they are stopped (watchers, followers, servers,
// sleep loops: `listen`) are told from ordinary work that ends by itself (`work`). The agent tool
// runs a command inside a wrapper that sources its shell snapshot and evals the command in
// single quotes; command() takes the real command out of it. Nothing is started or watched here.
//
// The expressions are ICU's, matched case-sensitively, "^" and "$" at the ends of the whole
// text, "." not matching a line break. They are compiled once per process and shared; a command
// is outside text, so they run under the outside step limit, and one that trips it counts as not
// matching. Characters of a label are grapheme clusters. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mox::BackgroundTask {

enum class Kind { work, listen };

std::string_view rawValue(Kind kind);
std::optional<Kind> kindFrom(std::string_view raw);

// `listen` when the command matches one of the listener expressions (the messaging tool's
// watcher, `tail` following, a lone `sleep`, an until/while loop of `sleep`, file watchers,
// `nc -l`, development servers), else `work`.
Kind classify(std::string_view command);

// The label of a command: "vell watch #<channel>" for the messaging tool's channel watcher
// (never cut); otherwise its first line, trimmed, without leading assignments ("FOO=1;") and
// changes of folder ("cd dir &&"), with every path shortened to its last component, trimmed,
// and cut to `max` characters with "…". A `max` below 1 counts as 1.
std::string label(std::string_view command, std::int64_t max);

// The command inside the agent tool's wrapper: the single-quoted text after the first "eval '"
// of a text holding ".claude/shell-snapshots/", with each '"'"' read as one quote. Absent
// without the snapshot folder or "eval '", or when the text ends unquoted with nothing read.
std::optional<std::string> command(std::string_view wrapper);

}  // namespace mox::BackgroundTask
