// MailCards: the lane summary of the `mox mail` command line: how many unseen cards wait in each
// lane, as one line of text ("PEOPLE 2 · CODES 0 · TRACKING — · ...") or as one JSON document
// with the schema "mox.mail.lanes/1". `lanesMain` is the whole body of that command: it asks
// the provider for its status, fetches the cards of every requested lane the provider offers,
// counts the unseen ones and returns what to print and the exit status. It prints nothing
// itself; the command's entry writes `out` to standard output and `err` to standard error and
// exits with `status`. The caller parses the command's arguments and reads mox.toml, passing
// the `[mail]` `provider` and `lanes` values in.
//
// One call makes at most 1 + (offered lanes) provider runs, one after another, through the
// runner it is given, and keeps nothing. The runner's time-out bounds every run, so a provider
// that hangs cannot hang the summary. Any thread; blocks while the runner runs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/comms/mail_provider.h"
#include "core/comms/mail_replies.h"

namespace mox::MailCards {

// Runs the provider command line with an argument list (MailCards::run with a time-out of the
// caller's choice and no standard input).
using Runner =
    std::function<RunOutput(const std::string& provider, const std::vector<std::string>& args)>;

// A Runner over MailCards::run with this time-out in seconds.
Runner runnerWithTimeout(double timeout);

// What the command prints and how it exits. `out` and `err` each hold whole lines.
struct MainOutcome {
  int32_t status = 0;  // 0 on success, 5 on any failure
  std::string out;
  std::string err;
  friend bool operator==(const MainOutcome&, const MainOutcome&) = default;
};

// The summary document: "schema" "mox.mail.lanes/1", "ready" and "total" of the status, "lanes"
// with one {"lane","offered","unseen"} object per requested lane in the requested order
// ("unseen" 0 when `counts` has no entry), and "verbs": "SEEN", "DELETE", "SNOOZE",
// "SLEEP SENDER", "UNSUB", in this order, each only when the status allows it.
nlohmann::json lanesJSON(const Status& status, const std::map<Lane, int64_t>& counts,
                         const std::vector<Lane>& lanes);

// The summary. Failures give status 5, nothing on `out`, and one "mox mail: " line on `err`:
//   no provider (or a blank line) "no [mail] provider in mox.toml"
//   status run failed / not ready "provider not ready: " and the failure text (mail_replies.h);
//                                 a status that exited 0 but does not decode, and printed no
//                                 error words, gives the decoding error's description
//   a lane's run failed           the lane's raw value, ": " and the failure text
//   a lane's page does not decode the lane's raw value, ": " and the decoding error's
//                                 description (the run exited 0)
//   the document cannot be written "could not write the lane summary"
// Success gives status 0 and one line on `out`: the compact JSON document (sorted keys, "/"
// written "\/") when `json`, else one "TITLE count" part per requested lane joined by " · ",
// with "—" for a count when the lane is not offered (not offered lanes are not fetched).
MainOutcome lanesMain(const std::optional<std::string>& provider, const std::vector<Lane>& lanes,
                      bool json, double now, const Runner& runner);

}  // namespace mox::MailCards
