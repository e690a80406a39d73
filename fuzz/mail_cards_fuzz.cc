// Feeds arbitrary bytes, as a mail provider's reply, to every decoder of the mail cards, and what
// decodes on through the lane queues, timelines, statements, codes and the lane summary. Nothing
// may crash, and what the decoders promise must hold: every decoded card has a mail lane, a
// card with an expired code has no code, lane queues hold only their lane's visible cards and at
// most one card per package, and a failed decode always has a text to show.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "core/comms/absolute_uri.h"
#include "core/comms/mail_cards.h"
#include "core/comms/mail_conversation.h"
#include "core/comms/mail_lanes_main.h"
#include "core/comms/mail_queues.h"
#include "core/comms/mail_replies.h"
#include "core/comms/mail_search.h"
#include "fuzz_check.h"

namespace {

namespace mc = mox::MailCards;

constexpr double kNow = 1'700'000'000;

void check_cards(const std::vector<mc::Card>& cards) {
  for (const mc::Card& c : cards) {
    check(c.mailLane().has_value());
    check(!(c.code && c.codeExpired));
    if (c.tracking) check(c.kind == "tracking");
    if (c.code) c.code->secondsLeft(kNow);
    c.isHidden(kNow);
    mc::vendor(c);
    mc::timeline(c, cards);
  }
  for (mc::Lane lane : mc::allLanes) {
    const std::vector<mc::Card> q = mc::queue(cards, lane, kNow);
    std::set<std::string> packages;
    for (const mc::Card& c : q) {
      check(c.mailLane() == lane && !c.isHidden(kNow));
      if (lane == mc::Lane::tracking) check(packages.insert(*mc::packageKey(c)).second);
    }
  }
  const auto counts = mc::unseenCounts(cards, kNow);
  check(counts.size() == 3);
  mc::statements(cards, mc::StatementSort::vendor, "a b");
  mc::newCodes(cards, {1}, kNow);
}

template <typename D>
void check_error(const D& decoded) {
  if (!decoded.ok()) check(!decoded.error().description().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  mc::failureWords(input);
  mc::failure(0, input);
  check_error(mc::versioned(input));
  const auto status = mc::status(input);
  check_error(status);

  const auto page = mc::page(input);
  check_error(page);
  if (page.ok()) check_cards(page.value().cards);

  const auto search = mc::search(input);
  check_error(search);
  if (search.ok()) {
    check_cards(search.value().cards);
    for (const mc::MailHit& h : search.value().mail) check(!h.emailID.empty());
  }

  const auto shown = mc::shown(input);
  check_error(shown);
  if (shown.ok()) {
    for (const mc::Link& l : shown.value().links) {
      check(!l.label.empty());
      if (l.url) check(l.url->scheme == "mailto" || (l.url->host && !l.url->host->empty()));
    }
    mc::compact(shown.value().email.body);
  }

  const auto conversation = mc::conversation(input);
  check_error(conversation);
  if (conversation.ok()) {
    for (const mc::Pending& p : conversation.value().pending) check(p.elapsed(kNow) >= 0);
  }

  mc::compact(input);
  mc::safeURL(input);
  mox::AbsoluteURI::parse(input);
  mc::sayable(input);
  mc::Args::search(input, 10);

  // The same bytes as every reply of one lane summary: it ends, with a status of 0 or 5.
  const mc::MainOutcome summary = mc::lanesMain(
      "provider", {mc::allLanes.begin(), mc::allLanes.end()}, size % 2 == 0, kNow,
      [&](const std::string&, const std::vector<std::string>& args) {
        return mc::RunOutput{args[0] == "status" ? 0 : static_cast<int32_t>(size % 7), input};
      });
  check(summary.status == 0 || summary.status == 5);
  check(summary.status == 0 ? summary.err.empty() : summary.out.empty());
  return 0;
}
