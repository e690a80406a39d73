// Feeds arbitrary bytes to every decoder of the messages provider's replies and event lines, and
// what decodes on through the display and local-echo rules. Nothing may crash, and what the
// decoders promise must hold: pages sorted oldest first, threads newest first, message counts
// never below their media, reaction counts at least 1, at most five buttons of at most 40
// characters, and match ranges in order, without overlap, on character boundaries.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text/graphemes.h"
#include "core/comms/local_echo.h"
#include "core/comms/message_replies.h"
#include "core/comms/message_thread_display.h"
#include "core/comms/messages_provider.h"
#include "core/comms/pending_send.h"
#include "fuzz_check.h"

namespace {

namespace mp = mox::MessagesProvider;

void check_ranges(std::string_view text, const std::vector<ovix::text::TextRange>& ranges) {
  std::size_t last = 0;
  for (const auto& r : ranges) {
    check(r.begin >= last && r.begin < r.end && r.end <= text.size());
    check(ovix::text::is_grapheme_boundary(text, r.begin));
    check(ovix::text::is_grapheme_boundary(text, r.end));
    last = r.end;
  }
}

void check_messages(const std::vector<mp::Message>& messages, std::string_view query) {
  const ovix::text::TimeZone zone = ovix::text::TimeZone::utc();
  for (const mp::Message& m : messages) {
    check(m.mediaCount >= static_cast<int64_t>(m.media.size()));
    check(m.buttons.size() <= 5);
    for (const mp::Button& b : m.buttons) check(ovix::text::grapheme_count(b.label) <= 40);
    for (const mp::Reaction& r : m.reactions) check(r.count >= 1);
    if (m.dir == mp::Message::Direction::outbound) check(!m.sender.has_value());
    check(mp::reflects(query.empty() ? std::nullopt : std::optional<std::string>(query),
                       mp::applyingMine(query.empty() ? std::nullopt
                                                      : std::optional<std::string>(query),
                                        m.reactions)));
    check_ranges(m.text, mp::matchRanges(query, m.text));
    if (m.sender) check(!mp::initials(*m.sender).empty());
    mp::delivery(m.status);
    mp::age(m.ts, 1700000000);
  }
  const auto merged = mp::merge(messages, messages);
  check(merged.size() <= messages.size());
  const auto rows = mp::rows(merged, 1700000000, 1700000000, zone);
  check(rows.size() >= merged.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // A query for the display rules: the input's first line, kept short.
  const std::string_view query = input.substr(0, std::min<std::size_t>(input.find('\n'), 16));

  const auto health = mp::health(input);
  if (health) check(!health->maxText || *health->maxText >= 1);
  mp::failureWords(input);

  const auto threads = mp::threads(input);
  if (threads.ok()) {
    const auto& list = threads.value();
    for (std::size_t i = 1; i < list.size(); ++i) check(list[i - 1].lastTS >= list[i].lastTS);
    for (const mp::Thread& t : list) {
      check(!mp::initials(t).empty());
      mp::isUnread(t, 0);
    }
    mp::switcherSources(health, list, {});
  } else {
    check(!threads.error().description().empty());
  }

  const auto page = mp::page(input);
  if (page.ok()) {
    const auto& messages = page.value().messages;
    for (std::size_t i = 1; i < messages.size(); ++i) check(messages[i - 1].ts <= messages[i].ts);
    check_messages(messages, query);
  }
  mp::searchHits(input);
  mp::sendID(input);
  if (const auto status = mp::sendStatus(input); status.ok()) {
    mox::PendingSend::retires(status.value().status, std::nullopt, false, 0, 0);
  }
  mp::sendLength(input);

  // The same bytes as the provider's event stream, one line at a time.
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    const auto event = mp::event(line);
    const auto typing = mp::typing(line);
    check(!typing || (event && event->event == "typing" && event->thread == typing->thread));
    check(mp::notification(line).has_value() == event.has_value());
    start = end + 1;
  }
  return 0;
}
