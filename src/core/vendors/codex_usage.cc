/*
 * Locates the codex program, runs one short exchange with its app server and reads the reply into
 * a usage record. The two halves meet only in the reply text: codexRPC returns the raw line, and
 * codex interprets such a line without needing a process. While reading, codex labels the windows
 * through windowName and the plan through codexPlan. Unreadable parts of a reply are mostly left
 * out, whereas a missing result or limits object rejects the whole reply.
 */
#include "core/vendors/codex_usage.h"

#include <chrono>

#include "base/json_fields.h"
#include "base/saturating.h"
#include "base/text/case_map.h"
#include "core/common/runner.h"
#include "core/vendors/auth_watch_probe.h"

namespace mox::VendorUsage {

std::optional<std::string> codexPath(std::string_view home,
                                     const std::function<bool(const std::string&)>& exists) {
  // The order is the preference: a copy under the home directory wins over the two system-wide
  // places.
  for (std::string path : {std::string(home) + "/.local/bin/codex",
                           std::string("/opt/homebrew/bin/codex"),
                           std::string("/usr/local/bin/codex")}) {
    if (exists(path)) return path;
  }
  return std::nullopt;
}

namespace {

double wall_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool send_line(Child& child, std::string_view text) {
  std::string line(text);
  line += '\n';
  return child.write_stdin(line);  // fails with EPIPE, never raises SIGPIPE
}

}  // namespace

std::optional<std::string> codexRPC(const std::string& codex, double timeout) {
  Command command;
  command.argv = {codex, "-s", "read-only", "-a", "on-request", "app-server"};
  command.env = AuthWatch::loginChildEnvironment();
  Child child = Child::start(command, Input::pipe, Output::capture, ErrorOutput::discard);
  if (!child.started()) return std::nullopt;
  const int out = child.release_stdout();
  std::optional<std::string> result;
  {
    // The reader lives in an inner block so that its thread is joined only after child.stop() has
    // ended the process writing to the pipe. The result is declared outside in order to outlive
    // it.
    LineReader reader(out);
    // Fixed once for both waits: with a timeout of 10 seconds, a first reply that takes 7 leaves 3
    // for the second.
    const double deadline = wall_now() + timeout;
    // The chain keeps the protocol's order, and the first failure skips the rest but still reaches
    // the cleanup below. The "initialized" message carries no id and gets no reply, so the next
    // wait is for id 2.
    if (send_line(child, codexHello) && reader.reply(1, deadline) &&
        send_line(child, codexAsk[0]) && send_line(child, codexAsk[1])) {
      result = reader.reply(2, deadline);
    }
    // Ended and reaped here rather than left to die on its own: a server that ignores the
    // termination request is killed after the grace, and no zombie stays behind.
    child.stop();
    child.close_stdin();
  }  // the reader's thread is joined here
  return result;
}

std::string windowName(int64_t minutes) {
  // The special lengths come first because 10080 is also a multiple of 1440 and would otherwise
  // read "7D". The test below 1 must precede the remainders too, since 0 % 1440 is 0 and would
  // give "0D". 90 divides by neither and becomes "90M".
  if (minutes == 300) return "5H";
  if (minutes == 10080) return "WEEK";
  if (minutes < 1) return "LIMIT";
  if (minutes % 1440 == 0) return std::to_string(minutes / 1440) + "D";
  if (minutes % 60 == 0) return std::to_string(minutes / 60) + "H";
  return std::to_string(minutes) + "M";
}

std::optional<std::string> codexPlan(const std::optional<std::string>& plan) {
  if (!plan || plan->empty()) return std::nullopt;
  // "plus", "pro" and "team" in any case give their upper-case names; so does every other word.
  return ovix::text::to_upper(*plan);
}

std::optional<Codex> codex(std::string_view rateLimits) {
  const std::optional<nlohmann::json> doc = ovix::json::parse_object(rateLimits);
  if (!doc) return std::nullopt;
  const nlohmann::json* result = ovix::json::object_field(*doc, "result");
  if (result == nullptr) return std::nullopt;
  const nlohmann::json* limits = nullptr;
  if (const nlohmann::json* byId = ovix::json::object_field(*result, "rateLimitsByLimitId")) {
    limits = ovix::json::object_field(*byId, "codex");
  }
  if (limits == nullptr) limits = ovix::json::object_field(*result, "rateLimits");
  if (limits == nullptr) return std::nullopt;

  Codex reading;
  // Only the presence of a text counts; which limit it names is not looked at.
  reading.limitReached = ovix::json::text_field(*limits, "rateLimitReachedType") != nullptr;
  for (const char* key : {"primary", "secondary"}) {
    const nlohmann::json* window = ovix::json::object_field(*limits, key);
    if (window == nullptr) continue;
    const std::optional<double> percent = num(ovix::json::field(*window, "usedPercent"));
    // A window without a readable use is left out instead of shown as 0, so the first meter may be
    // the secondary window.
    if (!percent) continue;
    // D72: an absurd length saturates (and a NaN reads as 0, a "LIMIT" window).
    const int64_t minutes =
        ovix::saturating_int(num(ovix::json::field(*window, "windowDurationMins")).value_or(0));
    reading.meters.push_back(
        Meter{windowName(minutes), *percent, num(ovix::json::field(*window, "resetsAt")), false});
  }
  if (!reading.meters.empty()) {
    // Marks at most one meter as active, the fullest. The strict comparison lets the earlier one
    // win a tie, so 40 and 40 marks the first, and when no use is above 0 none is marked. The
    // pointer stays valid because nothing is appended to meters after this.
    Meter* top = &reading.meters.front();
    for (Meter& m : reading.meters) {
      if (m.percent > top->percent) top = &m;
    }
    if (top->percent > 0) top->active = true;
  }
  if (const nlohmann::json* resets = ovix::json::object_field(*result, "rateLimitResetCredits")) {
    if (const nlohmann::json* credits = ovix::json::list_of_objects(*resets, "credits")) {
      for (const nlohmann::json& credit : *credits) {
        const std::string* status = ovix::json::text_field(credit, "status");
        if (status == nullptr || *status != "available") continue;
        reading.freeResets = ovix::saturating_add(reading.freeResets, 1);
        const std::optional<double> expires = num(ovix::json::field(credit, "expiresAt"));
        // Keeps the earliest expiry. A credit without a readable one still counts: expiries of
        // 300, none and 200 give three free resets and 200 as the next expiry.
        if (expires && (!reading.nextFreeResetExpires || *expires < *reading.nextFreeResetExpires)) {
          reading.nextFreeResetExpires = expires;
        }
      }
    }
  }
  reading.plan = codexPlan(ovix::json::text(*limits, "planType"));
  return reading;
}

}  // namespace mox::VendorUsage
