/*
 * Drives one lane through the `ovix-hold` program and judges it from outside, by verb output and
 * by the files left on disk. Verbs go through hold(), which runs them in the environment env()
 * builds. start() learns the lane's id from the `new` answer, and verb(), file() and the readers
 * on top of them depend on it, so it (or set_id()) comes first. The until_* waits poll those same
 * readers until a match or a deadline. Teardown asks politely first, then kills whatever is still
 * this process's child.
 */
#include "e2e/lane_fixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/session_files.h"
#include "file_text.h"
#include "test_paths.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

std::string upper(std::string text) {
  // The inner cast keeps bytes above 127 from reaching toupper as negative values, which is
  // undefined behaviour.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The parent of a process, from /proc; 0 when it cannot be read.
pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself hold spaces or ')', so fields are
  // counted from the last one: "12 (a) b) S 7 ..." gives state S and parent 7.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

// Ends a process only while it is still ours (a child, or an orphan this test adopted): a pid
// that has gone may name another program by now.
void kill_if_ours(pid_t pid) {
  // The bound keeps out 0 and negative pids, which kill() takes as process groups. A process that
  // has gone has parent 0 here, so it never matches; one that exited but is not yet reaped still
  // shows its parent and does.
  if (pid > 1 && parent_of(pid) == ::getpid()) kill_and_reap(pid);
}

}  // namespace

std::string tool_bin_variable(const std::string& tool) { return "OVIX_" + upper(tool) + "_BIN"; }

std::string fake_tool(const std::string& tool) {
  return ovix::test::source_dir() + "/tests/fakes/" + tool;
}

Lane::Lane(Sandbox& sandbox, std::string tool, const std::string& name)
    : sandbox_(sandbox),
      tool_(std::move(tool)),
      script_path_(sandbox.path((name.empty() ? tool_ : name) + ".script")),
      record_dir_(sandbox.path((name.empty() ? tool_ : name) + ".rec")) {
  std::filesystem::create_directories(record_dir_);
  // The script file exists from the start, so a test that needs no behaviour can skip script().
  script("");
}

// Also runs when a failed ASSERT leaves the test early, so a started holder does not outlive its
// test.
Lane::~Lane() { end(); }

void Lane::script(const std::string& text, std::optional<int> run) {
  // Run 2 of a lane named "grok" reads "grok.script.2"; without a run number the text goes to
  // "grok.script".
  const std::string path = run ? script_path_ + "." + std::to_string(*run) : script_path_;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

Env Lane::env() const {
  // A copy: the settings below stay out of the sandbox's own environment.
  Env env = sandbox_.env;
  env.set("SHELL", "/bin/sh");
  env.set(tool_bin_variable(tool_), fake_tool(tool_));
  env.set("OVIX_FAKE_SCRIPT", script_path_);
  env.set("OVIX_FAKE_RECORD", record_dir_);
  env.set("OVIX_SORL_CATALOG", catalog_path());
  return env;
}

RunResult Lane::hold(std::vector<std::string> args) const {
  RunOptions options;
  options.args = std::move(args);
  options.env = env();
  options.cwd = sandbox_.home;
  return run_hold(options);
}

Json Lane::start(std::vector<std::string> extra) {
  std::vector<std::string> args = {"new", "--agent", tool_, "--cwd", sandbox_.home};
  args.insert(args.end(), extra.begin(), extra.end());
  const RunResult r = hold(args);
  Json answer = Lane::answer(r);
  // The answer is null when the output was not JSON, hence the object check before the lookup.
  // Without a string id, id_ keeps its value, and end() does nothing for a lane that never got
  // one.
  if (const Json* id = answer.is_object() && answer.contains("id") ? &answer["id"] : nullptr;
      id && id->is_string()) {
    id_ = id->get<std::string>();
  }
  return answer;
}

RunResult Lane::verb(const std::string& name, std::vector<std::string> args) const {
  std::vector<std::string> all = {name, id_};
  all.insert(all.end(), args.begin(), args.end());
  return hold(all);
}

Json Lane::answer(const RunResult& result) {
  // With exceptions turned off, bad input yields a discarded value, turned into null below. More
  // than one JSON line counts as bad input too.
  Json value = Json::parse(result.out, nullptr, false);
  return value.is_discarded() ? Json(nullptr) : value;
}

std::vector<Json> Lane::events_once(std::uint64_t since, double wait) const {
  std::vector<std::string> args = {"--since", std::to_string(since)};
  if (wait > 0) args.insert(args.end(), {"--wait", std::to_string(wait)});
  const RunResult r = verb("events", args);
  std::vector<Json> out;
  // 0: events (or none without a wait); 5: nothing new within the wait. Anything else is a fault.
  if (r.exit_code != 0 && r.exit_code != 5) {
    ADD_FAILURE() << "events: " << r.describe() << "\n" << r.out << r.err;
    return out;
  }
  for (const std::string& line : lines_of(r.out)) out.push_back(Json::parse(line));
  return out;
}

std::vector<Json> Lane::events(std::uint64_t since, double wait) const {
  if (wait > 0) return events_once(since, wait);
  // Events the lane makes while `events` runs may come after its answer: ask again from the last
  // event printed until the record's last seq has been printed.
  std::vector<Json> out;
  std::uint64_t last = since;
  const auto until = Clock::now() + kDeadline;
  do {
    // If the record says seq 12 and the first answer stopped at 9, the next round asks from 9 and
    // appends 10 to 12, with no duplicates.
    for (Json& event : events_once(last, 0)) {
      if (event["seq"].is_number_unsigned()) last = std::max(last, event["seq"].get<std::uint64_t>());
      out.push_back(std::move(event));
    }
    const std::optional<Json> rec = record();
    // Read after the events, so one made in between raises the target and brings another round.
    // With no record the target is 0 and one round is enough.
    const std::uint64_t target =
        rec && (*rec)["seq"].is_number_unsigned() ? (*rec)["seq"].get<std::uint64_t>() : 0;
    if (last >= target) break;
  } while (Clock::now() < until);
  return out;
}

std::optional<Json> Lane::until_event(const std::function<bool(const Json&)>& match,
                                      std::chrono::milliseconds deadline) const {
  // Each round asks only for what is newer than what was seen, and waits for it.
  std::uint64_t since = 0;
  const auto until = Clock::now() + deadline;
  // The deadline is checked between rounds only, and a round may wait 5 seconds, so the call can
  // run past it by about that much.
  while (Clock::now() < until) {
    for (Json& event : events(since, 5)) {
      // Later events of the batch are dropped here, but each call starts again from 0, so the next
      // one still finds them, along with events older than the call.
      if (match(event)) return std::move(event);
      if (event["seq"].is_number_unsigned()) since = std::max(since, event["seq"].get<std::uint64_t>());
    }
  }
  return std::nullopt;
}

std::vector<Json> Lane::event_log() const {
  std::vector<Json> out;
  for (const std::string& line : lines_of(read_file(file(".events.jsonl")).value_or(""))) {
    out.push_back(Json::parse(line));
  }
  return out;
}

std::optional<Json> Lane::started(int run) const {
  const auto text = read_file(record_dir_ + "/" + std::to_string(run) + ".json");
  if (!text) return std::nullopt;
  // A file caught half written reads as not started yet, so a polling caller simply tries again.
  Json value = Json::parse(*text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::vector<std::string> Lane::input(int run) const {
  return lines_of(read_file(record_dir_ + "/" + std::to_string(run) + ".in").value_or(""));
}

std::optional<std::string> Lane::until_input(const std::string& text, int run,
                                             std::chrono::milliseconds deadline) const {
  std::optional<std::string> found;
  wait_until(
      [&] {
        for (const std::string& line : input(run)) {
          if (line.find(text) != std::string::npos) {
            found = line;
            return true;
          }
        }
        return false;
      },
      deadline);
  return found;
}

bool Lane::until_started(int run, std::chrono::milliseconds deadline) const {
  return wait_until([&] { return started(run).has_value(); }, deadline);
}

std::optional<Json> Lane::record() const {
  const auto text = read_file(file(".json"));
  if (!text) return std::nullopt;
  Json value = Json::parse(*text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<Json> Lane::until_record(const std::function<bool(const Json&)>& match,
                                       std::chrono::milliseconds deadline) const {
  std::optional<Json> found;
  wait_until(
      [&] {
        found = record();
        return found && match(*found);
      },
      deadline);
  return found;
}

std::vector<std::string> Lane::log_lines() const {
  return log_texts(read_file(file(".signals.log")).value_or(""));
}

bool Lane::until_log(const std::string& line, std::chrono::milliseconds deadline) const {
  return wait_until([&] { return has_line(log_lines(), line); }, deadline);
}

std::string Lane::file(const std::string& suffix) const { return sandbox_.sessions + "/" + id_ + suffix; }

void Lane::end() {
  if (id_.empty()) return;
  // Read before `end`, which removes the record and the holder's pid with it.
  const std::optional<Json> rec = record();
  hold({"end", id_});
  if (rec && (*rec)["holder_pid"].is_number_integer()) kill_if_ours((*rec)["holder_pid"].get<pid_t>());
  // Runs are numbered from 1, and the first without a start file ends the loop. These files
  // outlast the processes, so old pids come up again; the parent check sorts them out.
  for (int run = 1; started(run); ++run) kill_if_ours((*started(run))["pid"].get<pid_t>());
  reap_exited();
}

void Lane::crash() {
  const std::optional<Json> rec = record();
  // The holder goes first: the tool passes the parent check only once it is orphaned and adopted
  // by this process, and a living holder would report the tool's death.
  if (rec && (*rec)["holder_pid"].is_number_integer()) kill_if_ours((*rec)["holder_pid"].get<pid_t>());
  for (int run = 1; started(run); ++run) kill_if_ours((*started(run))["pid"].get<pid_t>());
  reap_exited();
}

void expect_answer(const RunResult& result, int status, const Json& answer) {
  EXPECT_EQ(result.exit_code, status) << result.describe() << "\n" << result.out << result.err;
  // Compared as JSON values, so member order and spacing do not matter; output that does not parse
  // compares as null.
  EXPECT_EQ(Lane::answer(result), answer) << result.out;
}

Json refused_answer(const Lane& lane, const std::string& op, const std::string& reason) {
  // Each inner pair starts with a string, so the list becomes an object and not an array of
  // arrays.
  return {{"error", "refused"}, {"id", lane.id()}, {"ok", false}, {"op", op}, {"reason", reason}};
}

std::vector<std::string> event_types(const std::vector<Json>& events) {
  std::vector<std::string> out;
  for (const Json& e : events) out.push_back(e["type"].get<std::string>());
  return out;
}

void put_sorl_catalog(const std::string& path, const Json& catalog) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << catalog.dump();
}

}  // namespace ovix::test
