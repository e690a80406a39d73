// Arrangement plans as people and agents write them: any text goes to the plan reader, and a
// plan read is resolved against a small desk of windows. A plan read must hold only what the
// reader promises (a workspace 1..9, one of the two layouts, a shape in canonical text, park
// workspaces 1..9), and resolving must use each window at most once, name only open windows
// and account for every selector, matched or not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/desk/arrange_plan.h"
#include "core/desk/desk_shape.h"
#include "fuzz_check.h"

namespace {

const std::vector<mox::ArrangeWindow>& windows() {
  static const std::vector<mox::ArrangeWindow> list{
      {1, "Terminal", std::nullopt, "zsh \u2014 80x24", false},
      {2, "term", "com.example.term", "build log", false},
      {3, "Safari", "com.apple.Safari", "Apple \u2014 Start Page", false},
      {42, "Mox\u00B7TV", std::nullopt, std::string(48, 'a') + "!", true},
      {7, "Caf\u00E9", std::nullopt, std::nullopt, false},
      {8, "Terminal", std::nullopt, "", false},
  };
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const mox::PlanParse parsed = mox::ArrangePlan::parse(text);
  if (const auto* error = std::get_if<mox::PlanError>(&parsed)) {
    check(!error->description.empty());
    return 0;
  }
  const mox::ArrangePlan& plan = std::get<mox::ArrangePlan>(parsed);
  check(!plan.workspace || (*plan.workspace >= 1 && *plan.workspace <= 9));
  check(!plan.layout || *plan.layout == "master-centre" || *plan.layout == "dwindle");
  if (plan.shape) {
    const std::optional<mox::DeskShape> shape = mox::DeskShape::fromSpec(*plan.shape);
    check(shape && shape->spec() == *plan.shape);
  }
  for (const auto& [selector, workspace] : plan.park) check(workspace >= 1 && workspace <= 9);

  const mox::ArrangePlan::Resolved r = plan.resolve(windows());
  std::set<uint32_t> open;
  for (const mox::ArrangeWindow& w : windows()) open.insert(w.id);
  const std::size_t matched =
      r.centre.size() + r.left.size() + r.right.size() + r.float_.size() + r.park.size();
  const std::set<uint32_t> named = r.named();
  check(named.size() == matched);
  for (uint32_t id : named) check(open.contains(id));
  const std::size_t selectors = plan.centre.size() + plan.left.size() + plan.right.size() +
                                plan.float_.size() + plan.park.size();
  check(matched + r.unmatched.size() == selectors);
  return 0;
}
