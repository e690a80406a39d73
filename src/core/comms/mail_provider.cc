/*
 * Translates between this program's lanes, actions and exit statuses and the words the provider
 * understands, and starts the provider's process. Lanes and actions are each described by one
 * table row, which the small accessors read and the argument builders draw on. A builder's word
 * list goes to run, which has command wrap it in a shell call and then reports an exit code and
 * the captured output. Apart from constant tables, nothing is kept between calls.
 */
#include "core/comms/mail_provider.h"

#include <algorithm>
#include <csignal>

#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "core/comms/provider_json.h"
#include "core/common/runner.h"

namespace mox::MailCards {

// ---- Lanes ------------------------------------------------------------------------------------

namespace {

// What differs between lanes, one row each: door is the word sent to the provider, raw the one
// used on this side.
struct LaneInfo {
  std::string_view raw, door, capability, title;
  bool alerts;
};

const LaneInfo& info(Lane lane) {
  // Rows follow the order of Lane, whose value is the index: Lane::statements is 3 and picks the
  // "bills" row. The index is not checked, so a new lane needs its row at the matching place. The
  // views point at string literals and stay valid for the program's life.
  static constexpr LaneInfo kInfo[] = {
      {"people", "people", "cards", "PEOPLE", true},
      {"codes", "codes", "v3:kind:code", "CODES", true},
      {"tracking", "shipping", "v3:kind:tracking", "TRACKING", true},
      {"statements", "bills", "cards", "STATEMENTS", false},
      {"trips", "trips", "v3:kind:trip", "TRIPS", false},
  };
  return kInfo[static_cast<std::size_t>(lane)];
}

}  // namespace

std::string_view rawValue(Lane lane) { return info(lane).raw; }
std::string_view doorLane(Lane lane) { return info(lane).door; }
std::string_view capability(Lane lane) { return info(lane).capability; }
bool alerts(Lane lane) { return info(lane).alerts; }
std::string_view title(Lane lane) { return info(lane).title; }

std::optional<Lane> laneFromRaw(std::string_view raw) {
  for (Lane l : allLanes) {
    if (rawValue(l) == raw) return l;
  }
  return std::nullopt;
}

std::optional<Lane> parseLane(std::string_view word) {
  struct Alias {
    std::string_view word;
    Lane lane;
  };
  // The singular forms of "shipments" and "packages" are not lane words.
  static constexpr Alias kAliases[] = {
      {"people", Lane::people},         {"person", Lane::people},
      {"codes", Lane::codes},           {"code", Lane::codes},
      {"tracking", Lane::tracking},     {"shipping", Lane::tracking},
      {"shipments", Lane::tracking},    {"packages", Lane::tracking},
      {"statements", Lane::statements}, {"statement", Lane::statements},
      {"bills", Lane::statements},      {"billing", Lane::statements},
      {"trips", Lane::trips},           {"trip", Lane::trips},
      {"travel", Lane::trips},
  };
  // Normalised once so the table can hold lower-case words alone: "Bills" after a leading space
  // becomes "bills" and gives statements.
  const std::string w =
      ovix::text::to_lower(ovix::text::trim(word, ovix::text::Trim::white_space));
  for (const Alias& a : kAliases) {
    if (a.word == w) return a.lane;
  }
  return std::nullopt;
}

LaneWords lanes(const std::vector<std::string>& words) {
  LaneWords out;
  for (const std::string& w : words) {
    // Different words may name one lane, so repeats are judged on the lane: "bills", "codes",
    // "statement" gives statements, codes.
    const std::optional<Lane> l = parseLane(w);
    if (!l) {
      out.unknown.push_back(w);
    } else if (std::find(out.lanes.begin(), out.lanes.end(), *l) == out.lanes.end()) {
      out.lanes.push_back(*l);
    }
  }
  return out;
}

std::optional<Lane> lane(std::string_view kind, std::string_view laneWord) {
  const std::string k = ovix::text::to_lower(kind);
  const std::string l = ovix::text::to_lower(laneWord);
  // Tested before the kinds, or a "human" card in the "lifestyle" lane would land in people.
  if (k == "lifestyle" || l == "lifestyle") return std::nullopt;
  if (k == "human" || k == "reply") return Lane::people;
  if (k == "code") return Lane::codes;
  if (k == "tracking") return Lane::tracking;
  if (k == "billing" || k == "document") return Lane::statements;
  if (k == "trip") return Lane::trips;
  // Reached for kinds not listed above, so a known kind outranks the lane word: "billing" in
  // "people" is statements.
  if (l == "people") return Lane::people;
  if (l == "codes") return Lane::codes;
  if (l == "shipping") return Lane::tracking;
  if (l == "bills") return Lane::statements;
  if (l == "trips") return Lane::trips;
  return std::nullopt;
}

// ---- Card actions -----------------------------------------------------------------------------

std::string_view rawValue(Snooze snooze) {
  switch (snooze) {
    case Snooze::threeHours: return "3h";
    case Snooze::tomorrow: return "tomorrow";
    case Snooze::monday: return "monday";
  }
  // Reached just for a value outside the enumeration, which is then treated as three hours.
  return "3h";
}

std::string_view label(Snooze snooze) {
  switch (snooze) {
    case Snooze::threeHours: return "3H";
    case Snooze::tomorrow: return "TOMORROW";
    case Snooze::monday: return "MONDAY";
  }
  return "3H";
}

std::optional<Snooze> snoozeFromRaw(std::string_view raw) {
  for (Snooze s : allSnoozes) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

namespace {

// What differs between actions; actWord follows "act" and the card id on the command line, and is
// empty for seen, which has a command word of its own.
struct VerbInfo {
  std::string_view capability, label, verdict, actWord;
  bool confirms;
};

const VerbInfo& info(const Verb& verb) {
  // In the order of Verb::Kind. The snooze label gets its choice appended.
  static constexpr VerbInfo kInfo[] = {
      {"v2:act:snooze", "SNOOZE", "SNOOZED", "snooze", false},
      {"v2:seen", "SEEN", "SEEN", "", false},
      {"v2:act:delete", "DELETE", "DELETED", "delete", true},
      {"act:sleep_sender", "SLEEP SENDER", "SLEEPING", "sleep_sender", false},
      {"v3:act:unsubscribe", "UNSUB", "UNSUBSCRIBED", "unsubscribe", true},
  };
  // Verb::Kind is the index, unchecked, so the enumeration and the table must change together.
  return kInfo[static_cast<std::size_t>(verb.kind)];
}

}  // namespace

std::string_view capability(const Verb& verb) { return info(verb).capability; }

std::string label(const Verb& verb) {
  std::string out(info(verb).label);
  // The other kinds carry until too, so it must be kept out of their labels.
  if (verb.kind == Verb::Kind::snooze) {
    out += " \u00B7 ";
    out += label(verb.until);
  }
  return out;
}

std::string_view verdict(const Verb& verb) { return info(verb).verdict; }
bool confirms(const Verb& verb) { return info(verb).confirms; }

// ---- Exit statuses ----------------------------------------------------------------------------

std::optional<Exit> exitFromRaw(int32_t raw) { return ProviderJSON::exitOf<Exit>(raw); }

std::string_view meaning(Exit exit) {
  switch (exit) {
    case Exit::ok: return "ok";
    case Exit::badInput: return "bad input";
    case Exit::refused: return "refused";
    case Exit::noCard: return "no such card";
    case Exit::notReady: return "provider not ready";
  }
  return "ok";
}

// ---- Argument lists ---------------------------------------------------------------------------

namespace Args {

namespace {

std::string limit_word(int64_t limit) {
  // Out-of-range limits are adjusted, not refused: 0 becomes 1 and 1000 becomes 500.
  return std::to_string(std::clamp(limit, minLimit, maxLimit));
}

}  // namespace

std::vector<std::string> status() { return {"status", "--v3"}; }

std::vector<std::string> list(Lane lane, int64_t limit, bool unseen) {
  std::vector<std::string> args = {"cards",  "--v3", "--lane", std::string(doorLane(lane)),
                                   "--limit", limit_word(limit)};
  if (unseen) args.emplace_back("--unseen");
  return args;
}

std::optional<std::vector<std::string>> search(std::string_view query, int64_t limit) {
  const std::string_view q =
      ovix::text::trim(query, ovix::text::Trim::white_space_and_line_ends);
  // Measured on the trimmed text and in grapheme clusters, so neither outer blanks nor multi-byte
  // letters shorten the allowance of 200.
  if (q.empty() || ovix::text::grapheme_count(q) > maxQuery) return std::nullopt;
  return std::vector<std::string>{"cards", "--v3",  "--q",     std::string(q),
                                  "--mail", "1",    "--limit", limit_word(limit)};
}

std::vector<std::string> show(int64_t id) { return {"show", std::to_string(id)}; }

std::vector<std::string> showEmail(std::string emailID) {
  return {"show-email", std::move(emailID)};
}

std::vector<std::string> act(int64_t id, const Verb& verb) {
  // Leaves before the table's empty actWord could be sent. For card 7, seen gives "seen" "7", and
  // snoozing until Monday gives "act" "7" "snooze" "--until" "monday".
  if (verb.kind == Verb::Kind::seen) return {"seen", std::to_string(id)};
  std::vector<std::string> args = {"act", std::to_string(id), std::string(info(verb).actWord)};
  if (verb.kind == Verb::Kind::snooze) {
    args.emplace_back("--until");
    args.emplace_back(rawValue(verb.until));
  }
  return args;
}

std::vector<std::string> thread(int64_t id, const std::optional<std::string>& since) {
  std::vector<std::string> args = {"thread", std::to_string(id)};
  // Tests for a cursor, not for text in it: an empty cursor is still sent, as an empty word.
  if (since) {
    args.emplace_back("--since");
    args.push_back(*since);
  }
  return args;
}

std::vector<std::string> say(int64_t id) { return {"say", std::to_string(id), "--stdin"}; }

}  // namespace Args

// ---- Running the provider ---------------------------------------------------------------------

bool isBlankProvider(std::string_view provider) {
  return ovix::text::trim(provider, ovix::text::Trim::white_space_and_line_ends).empty();
}

std::vector<std::string> command(std::string_view provider, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 4);
  argv.emplace_back("/bin/sh");
  argv.emplace_back("-c");
  // "$@" hands every argument word to the provider whole, as positional parameters, so none of
  // them is ever read as shell text; only the user's own command line is.
  argv.push_back(std::string(provider) + " \"$@\"");
  // The shell takes the first word after the script as $0. Without this one the verb would land
  // there and be lacking from "$@".
  argv.emplace_back("mox-mail");
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

RunOutput run(std::string_view provider, const std::vector<std::string>& args,
              const std::optional<std::string>& input, double timeout) {
  // With no command line before "$@" the shell would run the verb word itself ("cards",
  // "show", ...) as a program found on PATH; a blank line names no provider.
  if (isBlankProvider(provider)) return RunOutput{127, ""};
  RunRequest req;
  req.command.argv = command(provider, args);
  req.stdout_mode = Output::capture;
  req.stderr_mode = ErrorOutput::discard;
  // An input that is present but empty still selects the pipe; no input leaves the request's
  // default.
  if (input) {
    req.stdin_mode = Input::pipe;
    req.input = *input;
  }
  req.timeout = timeout;
  RunResult r = mox::run(req);
  int32_t code = r.status();
  // lanesMain takes code 0 as success and decodes the output, which after a time-out may be cut
  // short. A code other than 0 is kept as it is.
  if (r.timed_out && code == 0) code = SIGTERM;
  return RunOutput{code, std::move(r.out)};
}

}  // namespace mox::MailCards
