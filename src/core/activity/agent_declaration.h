// An agent's declaration of where its work stands: ready for a person's step, handed off, the one
// next step it will take, blocked, or done. `refusal` checks a declaration's arguments before it
// is made and tells the agent, in terms of its command line's options (--summary, --next, --by,
// --evidence, --looked), what is missing or wrong; `observe` follows the agent's status word
// afterwards and tells when it has become busy again after it was seen idle; `label` is the short
// text shown for it; `encoded` and `decode` are its stored JSON form.
//
// The JSON form, pretty-printed with sorted keys, "/" written "\/", absent texts left out:
//   {
//     "at" : "2026-05-01T09:30:00Z",
//     "by" : "mox@mbp",
//     "pid" : 4242,
//     "sawIdle" : false,
//     "session" : "s-1",
//     "state" : "ready",
//     "summary" : "tests pass",
//     "v" : 1
//   }
// "at" is UTC in whole seconds (a fraction is dropped). Reading needs "v", "session", "pid",
// "state", "at" and "sawIdle" with those JSON types ("at" without a fraction, "Z" or a numeric
// offset); the five texts may be missing or null; other keys are ignored.
//
// A text is blank when nothing is left after removing spaces and tabs (Unicode space separators
// and U+0009) from both ends; line breaks make it non-blank. Times are seconds since
// 1970-01-01 00:00:00 UTC. A plain value: pure functions, any thread; callers that share one
// declaration between threads serialise their calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mox {

struct AgentDeclaration {
  // Raw values "ready", "handoff", "next", "blocked", "done", in this order.
  enum class State { ready, handoff, next, blocked, done };
  static std::string_view rawValue(State state);
  // Exactly one of the five texts; nothing for any other.
  static std::optional<State> stateFromRaw(std::string_view raw);

  // Makes a declaration with v = 1 and sawIdle false.
  AgentDeclaration(std::string session, std::int64_t pid, State state,
                   std::optional<std::string> summary, std::optional<std::string> next,
                   std::optional<std::string> by, std::optional<std::string> evidence,
                   std::optional<std::string> looked, double at);

  // session, pid, state and at are fixed once made; the others may change in place.
  std::int64_t v = 1;                    // "v": the record's version
  std::string session;                   // "session": the session it belongs to
  std::int64_t pid = 0;                  // "pid": the declaring agent's process
  State state = State::ready;            // "state"
  std::optional<std::string> summary;    // "summary": what was done, where things stand
  std::optional<std::string> next;       // "next": the one step it will take on go
  // "by": a seat ("mox@mbp"), an actor ("quib") or an authority ("operator", "can_deploy"):
  // who holds the step (ready), who has the work (handoff) or who can unblock (blocked).
  std::optional<std::string> by;
  std::optional<std::string> evidence;   // "evidence": what verified the work (ready)
  std::optional<std::string> looked;     // "looked": where it looked for more work (done)
  double at = 0;                         // "at": when it was made
  bool sawIdle = false;                  // "sawIdle": seen idle since it was made

  bool operator==(const AgentDeclaration&) const = default;

  // What keeps the declaration from being made, or nothing when it may be:
  //   1. a required argument that is absent or blank, per state, in this order:
  //        ready    --summary, --by (the person/authority holding the step),
  //                 --evidence (what verified it)
  //        handoff  --by (the agent/machine that has it), --summary
  //        next     --next (ONE step you will take on go)
  //        blocked  --by (who can unblock), --summary
  //        done     --summary, --looked (where you looked for more work)
  //      refused as "<state> needs " and the missing items joined by ", ";
  //   2. any state: a `by` that is not blank must, trimmed, be one token of ASCII letters,
  //      digits, "_", "." and "-", optionally "@" and a second such token;
  //   3. done: `looked` split at "," and ";" must hold a non-blank piece.
  static std::optional<std::string> refusal(State state, const std::optional<std::string>& summary,
                                            const std::optional<std::string>& next,
                                            const std::optional<std::string>& by,
                                            const std::optional<std::string>& evidence,
                                            const std::optional<std::string>& looked);

  // Follows the agent's status word (compared exactly): "idle" or "shell" sets sawIdle for good
  // and gives true; "busy" gives false once sawIdle is set (the agent took up work again); any
  // other word gives true.
  bool observe(std::string_view status);

  // "READY → <by>", "HANDED OFF → <by>", "NEXT", "BLOCKED → <by>", "DONE"; `by` untrimmed, or
  // "?" when absent.
  std::string label() const;

  // The JSON form; empty only if it cannot be written. A text that is not valid UTF-8 is written
  // with each ill-formed sequence replaced by U+FFFD rather than losing the declaration.
  std::string encoded() const;

  // The declaration in `bytes`, or nothing when they are not such a JSON object: not JSON, a
  // required key missing, a value of the wrong JSON type, an unknown state or an unreadable date.
  static std::optional<AgentDeclaration> decode(std::string_view bytes);
};

}  // namespace mox
