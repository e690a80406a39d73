// events <id> [--since N] [--wait SECS]
#include "hold/verbs/events.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/paths.h"
#include "hold/verbs/request.h"
#include "rude/holder_exchange.h"

namespace ovix {
namespace {

using Json = nlohmann::json;

// How long the verb listens beyond the wait.
constexpr std::chrono::milliseconds kListenMargin{400};

// An event's `seq` when it is a non-negative integer.
std::optional<std::uint64_t> seq_of(const Json& event) {
  const Json* seq = json::field(event, "seq");
  if (!seq || !seq->is_number_unsigned()) return std::nullopt;
  return seq->get<std::uint64_t>();
}

}  // namespace

std::uint64_t since_value(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

std::chrono::milliseconds wait_value(const std::optional<std::string>& text) {
  if (!text) return std::chrono::milliseconds(0);
  std::string_view number = *text;
  if (number.starts_with('+')) number.remove_prefix(1);
  double seconds = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), seconds);
  const bool read = !number.empty() && end == number.data() + number.size() &&
                    (ec == std::errc() || ec == std::errc::result_out_of_range);
  if (!read || std::isnan(seconds) || seconds <= 0) return std::chrono::milliseconds(0);
  const double longest = static_cast<double>(kLongestWait.count());
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(std::min(seconds, longest) * 1000)));
}

Outcome cmd_events(const ParsedArgs& args) {
  const std::uint64_t since = since_value(args.flag_value("--since"));
  const std::chrono::milliseconds wait = wait_value(args.flag_value("--wait"));
  const std::string& id = args.positional(0);
  const std::optional<Json> record = read_record(id);
  if (!record) return no_such_session_answer(id);
  if (!json::field_is(*record, "lane", "agent")) {
    return print_json_exit({{"error", "not_an_agent_session"}, {"id", id}, {"ok", false}},
                           HolderExitCode::kRefused);
  }
  const int fd = connect_holder(paths::sessions_dir(), id);
  if (fd < 0) return exchange_failed(id, std::string(kNoAnswer));
  const bool waiting = wait.count() > 0;
  const auto newer = [since](const Json& event) {
    const std::optional<std::uint64_t> seq = seq_of(event);
    return seq && *seq > since;
  };
  // The holder is asked for the events after N alone, and confirms once it has sent them all:
  // only then is what the verb prints the whole answer.
  const auto listen_until = Monotonic::now() + wait + kListenMargin;
  Result<HolderReplies> got = exchange(
      fd, confirmed(Json{{"op", "replay"}, {"since", since}}), std::max(wait + kListenMargin, kConfirmWait),
      Monotonic::now, [&](const HolderReplies& so_far) {
        if (find_refusal(so_far.replies)) return true;
        if (!find_acceptance(so_far.replies, "replay")) return false;
        if (!waiting) return true;
        return std::any_of(so_far.events.begin(), so_far.events.end(), newer) ||
               Monotonic::now() >= listen_until;
      });
  ::close(fd);
  if (!got.ok()) return exchange_failed(id, got.error().message);
  if (const Json* refusal = find_refusal(got->replies)) return refused_answer(id, "replay", *refusal);
  // Stopped before the holder finished its answer: what arrived may lack events after N.
  if (!find_acceptance(got->replies, "replay")) return holder_did_not_answer(id);
  // Each event once, in order: a holder that had sent the kept events before the request came
  // sends those after N again.
  std::string out;
  std::uint64_t printed = since;
  for (const Json& event : got->events) {
    const std::optional<std::uint64_t> seq = seq_of(event);
    if (!event.is_object() || !seq || *seq <= printed) continue;
    printed = *seq;
    if (const std::optional<std::string> line = json::write(event)) out += *line + "\n";
  }
  if (out.empty() && waiting) return Outcome{status_number(HolderExitCode::kNothingNew), {}, {}, 0};
  return ok_outcome(std::move(out));
}

}  // namespace ovix
