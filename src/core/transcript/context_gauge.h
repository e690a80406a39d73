// How full an agent session's context window is: the tokens that the newest model call of the
// session carried, against the size of its window, and whether that size is certain. The count
// comes from the end of the agent tool's transcript (the newest line with a "usage" object); the
// window from the session's status file when one exists (`<statusDir>/<sessionId>.json`, whose
// "context_window"."context_window_size" is the exact size; another tool writes it), else from
// the model name (one containing "[1m]" has a window of 1000000), else from the count (above
// the default window the large one is the only one possible), else the default of 200000,
// which is a guess (`known` false).
//
// Also the folder-name rule under ~/.claude/projects/ that an agent tool's transcript path is
// built with (AgentRecord::transcriptPath).
//
// Pure apart from reading the status file. statusDir is worked out once per process (safe to
// ask from several threads at once).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mox {

struct ContextGauge {
  static constexpr std::int64_t defaultWindow = 200000;
  static constexpr std::int64_t largeWindow = 1000000;

  std::int64_t used = 0;    // tokens in the context at the newest model call
  std::int64_t window = 0;  // size of the context window in tokens
  bool known = false;       // the window size is certain, not the default guess
  friend bool operator==(const ContextGauge&, const ContextGauge&) = default;

  // used / window, at most 1; 0 when the window is 0 or less.
  double fraction() const;

  // The gauge of a model call's usage object: input, cache-creation and cache-read tokens
  // summed (output tokens are not in the context); nothing below 1 token. Numbers are cut toward
  // zero; any other value counts 0.
  static std::optional<ContextGauge> from(const nlohmann::json& usage, std::optional<std::string_view> model);

  // The gauge of the newest line of a transcript's end that gives one, with the window of its
  // session's status file in `statusDir` when that file gives a size. Only lines holding the
  // quoted key "usage" are parsed. A session id that is not a plain name (letters, digits and
  // "-") reads no status file.
  static std::optional<ContextGauge> fromTranscriptTail(std::string_view tail, std::string_view statusDir);

  // The window size in a status file's bytes; nothing unless it is a number above 0.
  static std::optional<std::int64_t> statusWindow(std::string_view bytes);

  // A token count for display: "1.3M" (one decimal, rounded), "999K" (rounded down), "999".
  static std::string compact(std::int64_t tokens);

  // $HOME + "/Library/Caches/Mox/ctx".
  static const std::string& statusDir();

  // The folder under ~/.claude/projects/ of a working folder: every "/" and "." made "-", every
  // other character kept ("_" and blanks too).
  static std::string projectSlug(std::string_view cwd);
};

}  // namespace mox
