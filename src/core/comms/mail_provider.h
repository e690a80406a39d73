// MailCards: the user's mail as cards, made by an outside mail provider command. The library
// never reads mail itself: it runs the provider (the `provider` setting of `[mail]` in mox.toml,
// a whole shell command line of the user's choosing, which may run the provider on another
// machine through ssh), hands it an argument list that names a verb, and decodes what it prints.
//
// This file is the provider's vocabulary and its one effect: the five mail lanes and the words
// that name them, the card actions, the argument list of every provider verb, the exit statuses,
// and `run`. Replies are read in mail_replies.h, cards in mail_cards.h, lane queues in
// mail_queues.h, search and shown mail in mail_search.h, conversations in
// mail_conversation.h, and the lane summary command in mail_lanes_main.h.
//
// Only the user's own command line is shell text. Everything this library adds (verbs, card ids,
// cursors, search queries) reaches the provider as separate positional parameters and is never
// parsed by the shell. Everything here but `run` is pure and callable from any thread; `run`
// blocks its calling thread, and several runs may proceed at once on different threads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox::MailCards {

// The protocol version this client speaks (the 3 of "--v3"); replies are accepted from
// version 2 on.
inline constexpr int64_t version = 3;

// ---- Lanes ------------------------------------------------------------------------------------

enum class Lane { people, codes, tracking, statements, trips };
inline constexpr std::array<Lane, 5> allLanes = {Lane::people, Lane::codes, Lane::tracking,
                                                 Lane::statements, Lane::trips};

// "people", "codes", "tracking", "statements", "trips".
std::string_view rawValue(Lane lane);
// The word on the provider's command line: as the raw value, but "shipping" for tracking and
// "bills" for statements.
std::string_view doorLane(Lane lane);
// The status capability that offers the lane: "cards" (people, statements), "v3:kind:code",
// "v3:kind:tracking", "v3:kind:trip".
std::string_view capability(Lane lane);
// Whether the lane's unseen cards are counted for alerts: people, codes and tracking.
bool alerts(Lane lane);
// The raw value in upper case: "PEOPLE", "CODES", "TRACKING", "STATEMENTS", "TRIPS".
std::string_view title(Lane lane);
// Exactly the five raw values (case matters); "shipping" and "bills" are not raw values.
std::optional<Lane> laneFromRaw(std::string_view raw);

// A lane word as a person writes it: spaces and tabs (not line breaks) trimmed, case ignored,
// and aliases accepted: person; code; shipping, shipments, packages; statement, bills, billing;
// trip, travel.
std::optional<Lane> parseLane(std::string_view word);

struct LaneWords {
  std::vector<Lane> lanes;            // first-seen order, without repeats
  std::vector<std::string> unknown;   // every word parseLane refuses, exactly as given
  friend bool operator==(const LaneWords&, const LaneWords&) = default;
};

// The `[mail]` `lanes` list of mox.toml read into lanes; the configuration reader reports
// `unknown` as errors.
LaneWords lanes(const std::vector<std::string>& words);

// A card's mail lane from its kind word and lane word as the provider gave them (case ignored):
// none when either is "lifestyle"; else by kind (human and reply: people; code; tracking; billing
// and document: statements; trip), else by lane word (people, codes, shipping, bills, trips).
// Cards without a mail lane are dropped by every reader of card lists.
std::optional<Lane> lane(std::string_view kind, std::string_view laneWord);

// ---- Card actions -----------------------------------------------------------------------------

enum class Snooze { threeHours, tomorrow, monday };
inline constexpr std::array<Snooze, 3> allSnoozes = {Snooze::threeHours, Snooze::tomorrow,
                                                     Snooze::monday};

// The `--until` word: "3h", "tomorrow", "monday". The provider turns it into a time.
std::string_view rawValue(Snooze snooze);
// "3H", "TOMORROW", "MONDAY".
std::string_view label(Snooze snooze);
// Exactly the three raw words.
std::optional<Snooze> snoozeFromRaw(std::string_view raw);

// An action on one card.
struct Verb {
  // `deleteCard` is the protocol's "delete" verb (a keyword here).
  enum class Kind { snooze, seen, deleteCard, sleepSender, unsubscribe };
  Kind kind = Kind::seen;
  Snooze until = Snooze::threeHours;  // for snooze; the other verbs keep the default
  friend bool operator==(const Verb&, const Verb&) = default;
};

// The status capability that allows the verb: "v2:act:snooze", "v2:seen", "v2:act:delete",
// "act:sleep_sender", "v3:act:unsubscribe".
std::string_view capability(const Verb& verb);
// The button text: "SNOOZE · 3H" (and the other snooze labels), "SEEN", "DELETE",
// "SLEEP SENDER", "UNSUB".
std::string label(const Verb& verb);
// The text after success: "SNOOZED", "SEEN", "DELETED", "SLEEPING", "UNSUBSCRIBED".
std::string_view verdict(const Verb& verb);
// Whether the front end asks the user before sending the verb: delete and unsubscribe.
bool confirms(const Verb& verb);

// ---- Exit statuses ----------------------------------------------------------------------------

enum class Exit : int32_t { ok = 0, badInput = 2, refused = 3, noCard = 4, notReady = 5 };

// The case of a raw status; nothing for 1, any negative status and any status of 6 or more.
std::optional<Exit> exitFromRaw(int32_t raw);
// "ok", "bad input", "refused", "no such card", "provider not ready".
std::string_view meaning(Exit exit);

// ---- Argument lists ---------------------------------------------------------------------------

namespace Args {

// Limits are clamped to 1...500.
inline constexpr int64_t minLimit = 1;
inline constexpr int64_t maxLimit = 500;
// The longest search query, in characters (grapheme clusters), after trimming.
inline constexpr std::size_t maxQuery = 200;

// "status", "--v3".
std::vector<std::string> status();
// "cards", "--v3", "--lane", doorLane, "--limit", limit, and "--unseen" when asked.
std::vector<std::string> list(Lane lane, int64_t limit, bool unseen);
// "cards", "--v3", "--q", the query trimmed of white space and line breaks, "--mail", "1",
// "--limit", limit. Nothing (run nothing) for a query that is empty or longer than maxQuery.
std::optional<std::vector<std::string>> search(std::string_view query, int64_t limit);
// "show", id.
std::vector<std::string> show(int64_t id);
// "show-email", the email id as given.
std::vector<std::string> showEmail(std::string emailID);
// "seen", id; "act", id, "delete" | "sleep_sender" | "unsubscribe";
// "act", id, "snooze", "--until", the snooze's raw word.
std::vector<std::string> act(int64_t id, const Verb& verb);
// "thread", id, and "--since", cursor when a cursor is given.
std::vector<std::string> thread(int64_t id, const std::optional<std::string>& since);
// "say", id, "--stdin"; the reply text goes on the run's standard input.
std::vector<std::string> say(int64_t id);

}  // namespace Args

// ---- Running the provider ---------------------------------------------------------------------

// What a run gives: its status and the bytes it printed on standard output.
struct RunOutput {
  int32_t code = 127;
  std::string data;
  friend bool operator==(const RunOutput&, const RunOutput&) = default;
};

// Whether a provider command line is empty or only white space and line breaks: it names no
// provider, and `run` starts nothing for it.
bool isBlankProvider(std::string_view provider);

// The argument vector of a run: "/bin/sh", "-c", the provider command line followed by
// ` "$@"`, "mox-mail" (the shell's $0), then `args`, each its own word.
std::vector<std::string> command(std::string_view provider, const std::vector<std::string>& args);

// Runs the provider with `args` on the library's one process runner (core/common/runner.h), in a
// process group of its own. Standard error goes to the null device; standard input is a pipe
// fed with `input` when given (a provider that closes it early does not stop the run), else the
// null device. At `timeout` seconds the group is asked to terminate, and killed a second later;
// the run returns what was printed up to then.
//
// The code is the exit status; 127 when the shell cannot be started or the command line is
// blank (and what the shell itself answers for a command it cannot find); the number of the
// signal that ended it. A run ended by
// the time-out never reports 0: a provider that still exits 0 after the terminate request
// reports 15 (SIGTERM), the status of a process the request ended. Never throws.
RunOutput run(std::string_view provider, const std::vector<std::string>& args,
              const std::optional<std::string>& input, double timeout);

}  // namespace mox::MailCards
