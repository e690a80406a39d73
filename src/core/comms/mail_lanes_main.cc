/*
 * Turns one status run and one card run per offered lane into a printable summary of unseen cards.
 * Control runs straight down: the status must decode and say ready before lanes are fetched, the
 * fetched cards gather in one list, and a single count over that list feeds either the JSON
 * document or the text line. The first failure ends the work, and failures share one helper that
 * fixes their exit status and prefix.
 */
#include "core/comms/mail_lanes_main.h"

#include "base/json_writer.h"
#include "core/comms/mail_cards.h"
#include "core/comms/mail_queues.h"

namespace mox::MailCards {

using nlohmann::json;

Runner runnerWithTimeout(double timeout) {
  // The time-out is captured by value, so the runner stays usable after this function has
  // returned.
  return [timeout](const std::string& provider, const std::vector<std::string>& args) {
    return run(provider, args, std::nullopt, timeout);
  };
}

json lanesJSON(const Status& status, const std::map<Lane, int64_t>& counts,
               const std::vector<Lane>& lanes) {
  json laneList = json::array();
  for (Lane lane : lanes) {
    const auto count = counts.find(lane);
    laneList.push_back({{"lane", rawValue(lane)},
                        {"offered", status.offers(lane)},
                        {"unseen", count == counts.end() ? 0 : count->second}});
  }
  // Each verb's label up to its first " · ", so the snooze verb is "SNOOZE" whatever its choice.
  json verbs = json::array();
  for (const Verb& verb : {Verb{Verb::Kind::seen}, Verb{Verb::Kind::deleteCard},
                           Verb{Verb::Kind::snooze, Snooze::tomorrow},
                           Verb{Verb::Kind::sleepSender}, Verb{Verb::Kind::unsubscribe}}) {
    if (!status.can(verb)) continue;
    const std::string words = label(verb);
    // A label without the separator makes find return npos, which keeps it whole: "SEEN" stays,
    // "SNOOZE · TOMORROW" becomes "SNOOZE".
    verbs.push_back(words.substr(0, words.find(" \u00B7 ")));
  }
  return {{"schema", "mox.mail.lanes/1"},
          {"ready", status.ready},
          {"total", status.total},
          {"lanes", std::move(laneList)},
          {"verbs", std::move(verbs)}};
}

namespace {

MainOutcome failed(const std::string& message) {
  return MainOutcome{5, "", "mox mail: " + message + "\n"};
}

}  // namespace

MainOutcome lanesMain(const std::optional<std::string>& provider, const std::vector<Lane>& lanes,
                      bool json, double now, const Runner& runner) {
  if (!provider || isBlankProvider(*provider)) return failed("no [mail] provider in mox.toml");

  const RunOutput statusRun = runner(*provider, Args::status());
  std::optional<Status> status;
  std::optional<ParseError> statusError;
  if (statusRun.code == 0) {
    Decoded<Status> decoded = MailCards::status(statusRun.data);
    if (decoded.ok()) {
      status = std::move(decoded).value();
    } else {
      statusError = decoded.error();
    }
  }
  // statusError is set just when the run exited 0 and its output did not decode; a failed run, or
  // a decoded status that is not ready, leaves it empty and is worded by failure().
  if (!status || !status->ready) {
    // A status that exited 0 but did not decode is no "ok": say why it did not.
    std::string why = statusError && !failureWords(statusRun.data)
                          ? statusError->description()
                          : failure(statusRun.code, statusRun.data);
    return failed("provider not ready: " + why);
  }

  std::vector<Card> cards;
  for (Lane lane : lanes) {
    if (!status->offers(lane)) continue;
    // Asks for up to 100 cards, seen ones included; unseenCounts picks out the unseen from what
    // comes back, so a count covers at most what this request returned.
    const RunOutput laneRun = runner(*provider, Args::list(lane, 100, false));
    const std::string name(rawValue(lane));
    if (laneRun.code != 0) return failed(name + ": " + failure(laneRun.code, laneRun.data));
    Decoded<Page> decoded = page(laneRun.data);
    if (!decoded.ok()) {
      // Output that carries the provider's own error words is described by them, as a failed
      // run is; only a page without such words is described by why it did not decode.
      return failed(name + ": " + (failureWords(laneRun.data)
                                       ? failure(laneRun.code, laneRun.data)
                                       : decoded.error().description()));
    }
    std::vector<Card> laneCards = std::move(decoded).value().cards;
    cards.insert(cards.end(), std::make_move_iterator(laneCards.begin()),
                 std::make_move_iterator(laneCards.end()));
  }
  const std::map<Lane, int64_t> counts = unseenCounts(cards, now);

  // json is the bool parameter here; it hides the JSON type of the same name throughout this
  // function.
  if (json) {
    std::optional<std::string> line =
        ovix::json::write(lanesJSON(*status, counts, lanes), ovix::json::kLibrary);
    if (!line) return failed("could not write the lane summary");
    return MainOutcome{0, *line + "\n", ""};
  }
  std::string line;
  for (Lane lane : lanes) {
    if (!line.empty()) line += " \u00B7 ";
    line += title(lane);
    line += ' ';
    if (status->offers(lane)) {
      const auto count = counts.find(lane);
      line += std::to_string(count == counts.end() ? 0 : count->second);
    } else {
      // A dash keeps "not offered" apart from an offered lane with 0 unseen cards.
      line += "\u2014";
    }
  }
  return MainOutcome{0, line + "\n", ""};
}

}  // namespace mox::MailCards
