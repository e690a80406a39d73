// Feeds arbitrary bytes to the event line reader and to the sorl lane's line reader. Whatever
// reads must write, and what is written must read back into the same event and write again to
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rude/agent_event.h"
#include "rude/sorl_adapter.h"
#include "fuzz_check.h"

namespace {

// The line of `record` reads back as the same record and writes the same bytes again.
void check_stable(const ovix::RecordEntry& record) {
  const auto line = ovix::write_event_line(record);
  check(line.has_value());
  const auto again = ovix::read_event_line(*line);
  check(again.has_value() && again->full_record);
  const ovix::RecordEntry back{again->v, again->ts, again->session_id, again->event};
  check(back == record);
  check(ovix::write_event_line(back) == line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto read = ovix::read_event_line(input)) {
    const ovix::RecordEntry record{read->full_record ? read->v : 2u, read->ts, read->session_id,
                                   read->event};
    check_stable(record);
  }

  // The same bytes as a lane's output, one line at a time, through one adapter.
  ovix::SorlAdapter adapter("ovix-fuzz", [] { return ovix::WallTime{1700000000, 0}; });
  std::uint64_t seq = 0;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::uint64_t dropped = adapter.dropped();
    const auto items = ovix::sorl_decode_line(adapter, input.substr(start, end - start));
    check(items.size() <= 1);
    check(adapter.dropped() == dropped || adapter.dropped() == dropped + 1);
    check(adapter.activity() <= 3);
    for (const ovix::LaneEvent& item : items) {
      check(item.record.v == 2 && item.source == ovix::Vendor::Sorl);
      check(item.pending.has_value() ==
            std::holds_alternative<ovix::agent::PermissionPrompt>(item.record.event));
      check(ovix::write_lane_line(item, ++seq).has_value());
      check_stable(item.record);
    }
    start = end + 1;
  }
  return 0;
}
