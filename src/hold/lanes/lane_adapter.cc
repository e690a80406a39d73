/*
 * Gives the lane one set of functions over four unrelated adapter types held in a variant.
 * make_lane_adapter picks the alternative once from the vendor, and the other functions forward to
 * whichever is held through std::visit, so no virtual base is needed.
 */
#include "hold/lanes/lane_adapter.h"

#include <type_traits>

namespace ovix {

// The variant's index is used as the vendor number, so reordering the alternatives or adding a
// vendor in one place only must stop the build here.
static_assert(std::variant_size_v<LaneAdapter> == kVendorWords.size());
static_assert(ClaudeAdapter::vendor_index() == 0 && CodexAdapter::vendor_index() == 1 &&
              GrokAdapter::vendor_index() == 2 && SorlAdapter::vendor_index() == 3);

LaneAdapter make_lane_adapter(Vendor vendor, const std::string& cwd,
                              const std::string& placeholder_id, const WallClock& clock) {
  switch (vendor) {
    case Vendor::Claude:
      return ClaudeAdapter(clock);
    case Vendor::Codex:
      return CodexAdapter(cwd, clock);
    case Vendor::Grok:
      return GrokAdapter(placeholder_id, cwd, clock);
    case Vendor::Sorl:
      // Leaves the switch for the return below it, which gives the function a result on every
      // path.
      break;
  }
  return SorlAdapter(placeholder_id, clock);
}

std::uint8_t adapter_vendor_index(const LaneAdapter& adapter) {
  return static_cast<std::uint8_t>(adapter.index());
}

std::vector<LaneEvent> adapter_decode_line(LaneAdapter& adapter, std::string_view line) {
  return std::visit([line](auto& a) { return a.decode_line(line); }, adapter);
}

std::vector<LaneEvent> adapter_decode_value(LaneAdapter& adapter, std::string_view line,
                                            std::optional<nlohmann::json>& value) {
  return std::visit(
      [&](auto& a) {
        // The choice is made at compile time, since this reader is given the raw text and `value`
        // stays untouched for it.
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, SorlAdapter>) {
          return a.decode_line(line);
        } else {
          return a.decode_value(line, value);
        }
      },
      adapter);
}

std::uint8_t adapter_activity(const LaneAdapter& adapter) {
  return std::visit([](const auto& a) { return a.activity(); }, adapter);
}

std::uint64_t& adapter_dropped_count(LaneAdapter& adapter) {
  // The explicit return type keeps the reference; a deduced one would return a copy.
  return std::visit([](auto& a) -> std::uint64_t& { return a.dropped_count(); }, adapter);
}

std::uint64_t adapter_dropped(const LaneAdapter& adapter) {
  return std::visit([](const auto& a) { return a.dropped(); }, adapter);
}

const std::string& adapter_session_id(const LaneAdapter& adapter) {
  return std::visit([](const auto& a) -> const std::string& { return a.vendor_session_id(); },
                    adapter);
}

}  // namespace ovix
