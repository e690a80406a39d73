// models <id> | models --agent <codex|sorl|grok> [--cwd DIR]
#include "hold/verbs/models.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/clock.h"
#include "base/files.h"
#include "base/json_fields.h"
#include "base/json_strict.h"
#include "base/json_writer.h"
#include "base/paths.h"
#include "base/spawn.h"
#include "hold/holder/holder_flags.h"
#include "hold/lanes/adapter_toolkit.h"
#include "hold/lanes/codex_session.h"
#include "hold/lanes/line_reader.h"
#include "hold/lanes/vendor_argv.h"
#include "hold/lanes/vendor_bin.h"
#include "hold/verbs/new.h"
#include "hold/verbs/request.h"
#include "rude/frame.h"
#include "rude/holder_exchange.h"

namespace ovix {
namespace {

using Json = nlohmann::json;

// Given to holder_request when a lane's holder is asked; the app-server path does not use it and
// runs under the watchdog instead.
constexpr std::chrono::seconds kHolderWait{3};
// Also the reason reported when the deadline passes: next_line() returns nothing for a timeout as
// well as for an ended output, and run() does not tell them apart.
constexpr std::string_view kEndedEarly = "codex app-server ended before answering model/list";

Outcome list_unavailable(std::string_view source, const std::string& reason) {
  return print_json_exit({{"error", "list_unavailable"}, {"ok", false}, {"reason", reason},
                          {"source", source}},
                         HolderExitCode::kRefused);
}

Outcome print_list(const Result<ModelList>& list, std::string_view source) {
  if (!list.ok()) return list_unavailable(source, list.error().message);
  return print_json_exit(models_list_doc(*list), HolderExitCode::kOk);
}

// Reads one app-server's standard output line by line, until the list is complete.
class PageReader {
 public:
  // Keeps a reference to `child`, so the child must outlive the reader. The deadline is one point
  // in time shared by all pages: with a 30 second watchdog, ten pages together get 30 seconds, not
  // 30 each.
  PageReader(SpawnedChild& child, Monotonic::time_point deadline)
      : child_(child), deadline_(deadline) {}

  // Expects the request for page kFirstPageId to have been written already; it only writes the
  // requests for later pages. Returns when codex_take_page reports an end, when no further line
  // comes, or when a write fails.
  Result<ModelList> run() {
    std::vector<Json> gathered;
    std::uint64_t awaited = kFirstPageId;
    for (;;) {
      std::optional<std::string> line = next_line();
      if (!line) return Error{std::string(kEndedEarly)};
      const std::optional<Json> value = json::parse_last_wins(*line);
      // Lines that are not JSON are skipped rather than taken as a failure, and so are messages
      // with a "method", which are the server's own notifications or requests and not answers.
      if (!value || has_key(*value, "method")) continue;
      // The type is tested before the value is read, because get on a text id would throw. The
      // answer to initialize is passed over here too, as its id is not the awaited one.
      const Json& id = field(*value, "id");
      // Only the answer to the page asked for last is a page.
      if (!id.is_number_unsigned() || id.get<std::uint64_t>() != awaited) continue;
      // `gathered` carries the models of earlier pages from one round to the next. A step without
      // `finished` must hold a `next_request`, since that is dereferenced unchecked below.
      PageStep step = codex_take_page(gathered, *value, awaited, kLastVerbPageId);
      if (step.finished) return std::move(*step.finished);
      if (!write_json(*step.next_request)) return Error{"codex stdin: " + files::error_text(errno)};
      // Must stay in step with the id inside the request just written: after the answer to 3,
      // request 4 goes out and only an answer with id 4 is accepted.
      ++awaited;
    }
  }

  // Writes one message per line; the newline is what ends a message for the server. False means
  // the value could not be turned into text or the write failed.
  bool write_json(const Json& value) {
    const std::optional<std::string> text = json::write(value);
    return text && files::write_all(child_.stdin_fd, *text + "\n");
  }

 private:
  // The next line, or nothing; a tool that let the watchdog's time pass is ended.
  std::optional<std::string> next_line() {
    // The signal is sent only for a timeout, as an output that simply ended needs none. Nothing is
    // reaped here; fetch_codex_models does that once the reader is done.
    std::optional<std::string> line = lines_.next_line(deadline_);
    if (!line && lines_.timed_out()) ::kill(child_.pid, SIGTERM);
    return line;
  }

  SpawnedChild& child_;
  Monotonic::time_point deadline_;
  // Initialised from child_, so it has to stay declared after it.
  LineReader lines_ = line_reader_new(child_.stdout_fd);
};

Outcome models_of_tool(const std::string& agent, const std::optional<std::string>& cwd_flag) {
  const std::optional<Vendor> vendor = parse_vendor(agent);
  if (vendor == Vendor::Claude) {
    return list_unavailable(agent, "claude takes its aliases and full ids as given; it publishes no list");
  }
  if (vendor == Vendor::Grok || vendor == Vendor::Sorl) {
    return print_list(sorl_catalog_models(*vendor, process_env()), agent);
  }
  // An unknown word leaves `vendor` empty, and an empty optional equals none of the tools, so it
  // passes the tests above and ends in this usage error.
  if (vendor != Vendor::Codex) {
    return die_with("--agent " + agent + ": expected codex, sorl or grok", HolderExitCode::kUsage);
  }
  const std::string cwd = cwd_flag.value_or(current_folder_or_root());
  const std::string shell = login_shell();
  std::string tool = "codex";
  // The environment variable wins over the search. If neither names a program, the bare word
  // "codex" stays and the login shell looks it up when it runs exec.
  if (auto named = env_text(process_env(), vendor_bin_variable(Vendor::Codex))) {
    tool = *named;
  } else if (auto found = resolve_vendor_bin(shell, "codex")) {
    tool = *found;
  }
  return print_list(fetch_codex_models(shell, tool, cwd), agent);
}

Outcome models_of_lane(const std::string& id) {
  if (!read_record(id)) return no_such_session_answer(id);
  Result<HolderReplies> got = holder_request(paths::sessions_dir(), id, Json{{"op", "models"}},
                                             kHolderWait);
  if (!got.ok()) return exchange_failed(id, got.error().message);
  // A refusal is looked for before the list, so it decides the answer even if other replies came
  // with it.
  if (const Json* refusal = find_refusal(got->replies)) {
    const Json* reason = json::field(*refusal, "reason");
    return print_json_exit({{"error", "refused"}, {"id", id}, {"ok", false}, {"op", "models"},
                            {"reason", reason ? *reason : Json(nullptr)}},
                           HolderExitCode::kRefused);
  }
  for (const Json& reply : got->replies) {
    if (!json::field_is(reply, "op", "models")) continue;
    // Copied because the replies are read-only here; apart from the dropped "op", the holder's
    // document is printed as it came.
    Json doc = reply;
    doc.erase("op");
    return print_json_exit(doc, HolderExitCode::kOk);
  }
  return print_json_exit({{"error", "no_answer"}, {"id", id}, {"ok", false}, {"op", "models"}},
                         HolderExitCode::kNoAnswer);
}

}  // namespace

Result<ModelList> fetch_codex_models(const std::string& shell, const std::string& tool,
                                     const std::string& cwd, std::chrono::milliseconds watchdog) {
  // Taken before the spawn, so a slow login shell uses up the same time as the tool.
  const auto deadline = Monotonic::now() + watchdog;
  SpawnOptions options{.in = {StdStream::pipe}, .out = {StdStream::pipe}};
  if (!cwd.empty()) options.cwd = cwd;
  // "sh" fills $0 and "$@" becomes the tool and "app-server", so a path with a space stays one
  // word without quoting. Because of exec the tool replaces the shell and keeps its pid, which
  // makes the signals sent to child.pid reach the tool itself.
  Result<SpawnedChild> started =
      spawn_process({shell, "-l", "-c", "exec \"$@\"", "sh", tool, "app-server"}, options);
  if (!started.ok()) return Error{"cannot start codex app-server: " + started.error().message};
  SpawnedChild child = *started;
  PageReader reader(child, deadline);
  Result<ModelList> list = Error{std::string(kEndedEarly)};
  // All three messages are written in this order without waiting for the answer to initialize;
  // run() skips that answer when it arrives.
  if (!reader.write_json(codex_initialize_request()) ||
      !reader.write_json(codex_initialized_notification()) ||
      !reader.write_json(codex_model_list_request(kFirstPageId, std::nullopt))) {
    list = Error{"codex stdin: " + files::error_text(errno)};
  } else {
    list = reader.run();
  }
  // Runs on success and failure alike, so no child is left behind. A tool that has not exited by
  // the time the pipes are closed is killed at once, and the kill must come before the blocking
  // reap, which could otherwise wait without end.
  close_pipes(child);
  if (!reap_nohang(child.pid)) {
    ::kill(child.pid, SIGKILL);
    reap_blocking(child.pid);
  }
  return list;
}

Outcome cmd_models_of_lane(const ParsedArgs& args) { return models_of_lane(args.positional(0)); }

// --agent must be present: its value is dereferenced unchecked, so the choice between the two
// forms has to be made before this call.
Outcome cmd_models_of_tool(const ParsedArgs& args) {
  return models_of_tool(*args.flag_value("--agent"), args.flag_value("--cwd"));
}

}  // namespace ovix
