// What the agent lanes' end-to-end tests share: a sandbox in which `ovix-hold new --agent <tool>`
// starts a real holder whose tool is one of the fakes of tests/fakes/, driven by a script the
// test writes, and which records what the holder sent it; the verbs run against that holder;
// and the session's files.
//
// The fakes are named by absolute paths (OVIX_<TOOL>_BIN), since login shells reset PATH. Each
// test ends its holder (and with it the tool) when it is done.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/harness.h"
#include "e2e/holder_fixture.h"

namespace ovix::test {

// The path of a fake tool.
std::string fake_tool(const std::string& tool);
// The variable that names a tool's program: "OVIX_" + the tool in capitals + "_BIN".
std::string tool_bin_variable(const std::string& tool);

class Lane {
 public:
  // A lane of `tool` ("claude", "codex", "grok" or "sorl") in `sandbox`; its script and record
  // files are named after `name` (the tool when empty), so two lanes of one tool can share it.
  Lane(Sandbox& sandbox, std::string tool, const std::string& name = "");
  ~Lane();
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // Writes the fake's script; `run` names the script of one run of a per-turn tool.
  void script(const std::string& text, std::optional<int> run = std::nullopt);
  // The environment the verbs and the holder run in.
  Env env() const;

  // Runs ovix-hold with `args` (the lane's id is not added).
  RunResult hold(std::vector<std::string> args) const;
  // `new --agent <tool> <extra...>`: the parsed answer; the lane's id is taken from it.
  nlohmann::json start(std::vector<std::string> extra = {});
  // Runs a verb on this lane: `<verb> <id> <args...>`.
  RunResult verb(const std::string& name, std::vector<std::string> args = {}) const;
  // The JSON answer a verb printed (one line), or null when it printed none.
  static nlohmann::json answer(const RunResult& result);

  // Every event the holder replays and sends within `wait`, as `events --since <since>` prints
  // them.
  // Without a wait, asks again until the record's last seq has been printed, so events the lane
  // makes meanwhile are not missed. A verb that fails is a test failure.
  std::vector<nlohmann::json> events(std::uint64_t since = 0, double wait = 0) const;
  // Waits until an event satisfies `match`, asking with `events --wait` for what is newer than
  // the events seen so far.
  std::optional<nlohmann::json> until_event(const std::function<bool(const nlohmann::json&)>& match,
                                            std::chrono::milliseconds deadline = kDeadline) const;
  // One `events --since <since> [--wait <wait>]`, as it printed.
  std::vector<nlohmann::json> events_once(std::uint64_t since, double wait) const;
  // The lines of the event log, parsed.
  std::vector<nlohmann::json> event_log() const;

  // What run `run` of the fake recorded: how it was started ({"argv","cwd","env","pid"}), and
  // the input lines it read.
  std::optional<nlohmann::json> started(int run = 1) const;
  std::vector<std::string> input(int run = 1) const;
  // Waits until run `run` has read a line holding `text`; that line.
  std::optional<std::string> until_input(const std::string& text, int run = 1,
                                         std::chrono::milliseconds deadline = kDeadline) const;
  // Waits until run `run` has started.
  bool until_started(int run, std::chrono::milliseconds deadline = kDeadline) const;

  std::optional<nlohmann::json> record() const;
  std::optional<nlohmann::json> until_record(const std::function<bool(const nlohmann::json&)>& match,
                                             std::chrono::milliseconds deadline = kDeadline) const;
  std::vector<std::string> log_lines() const;
  bool until_log(const std::string& line, std::chrono::milliseconds deadline = kDeadline) const;

  Conn connect() const { return Conn(socket_path()); }
  std::string file(const std::string& suffix) const;
  std::string socket_path() const { return file(".sock"); }

  // Ends the holder with `end`, and makes sure it is gone.
  void end();
  // Kills the holder and its tool with SIGKILL, as a crash would: the record stays behind.
  void crash();
  // The sorl catalog file the lane's tools and verbs read (OVIX_SORL_CATALOG).
  std::string catalog_path() const { return sandbox_.path("catalog.json"); }

  const std::string& id() const { return id_; }
  void set_id(std::string id) { id_ = std::move(id); }
  const std::string& tool() const { return tool_; }
  Sandbox& sandbox() const { return sandbox_; }

 private:
  Sandbox& sandbox_;
  std::string tool_;
  std::string id_;
  std::string script_path_;
  std::string record_dir_;
};

// Expects a verb's exit status and its JSON answer.
void expect_answer(const RunResult& result, int status, const nlohmann::json& answer);
// The answer of a request the lane's holder refused.
nlohmann::json refused_answer(const Lane& lane, const std::string& op, const std::string& reason);
// The types of events, in order.
std::vector<std::string> event_types(const std::vector<nlohmann::json>& events);

// A catalog file of the sorl tool, for grok and sorl lanes: written to `path`.
void put_sorl_catalog(const std::string& path, const nlohmann::json& catalog);

}  // namespace ovix::test
