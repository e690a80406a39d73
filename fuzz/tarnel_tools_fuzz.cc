// The readers of the key-store and gate tools' text: refusals in transcript tails, the gate's
// holds document, the key-store tool's owner listing, and the checks of typed commands, names,
// reasons and values. None may crash, and:
//   - TarnelRefusal::last agrees with the plain reading (each kept line matched whole by both
//     patterns, newest line first), which the fast search must never differ from;
//   - every hold read has a valid id and gets a decide command whose shown lines hold no control
//     character;
//   - a cleaned reason and a prepared value keep the promises of their rules.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "base/text/regex.h"
#include "core/approvals/tarnel_ask.h"
#include "core/approvals/tarnel_refusal.h"
#include "core/approvals/ulvet_gate.h"
#include "fuzz_check.h"

namespace {

std::optional<mox::TarnelRefusal> plainLast(std::string_view text, std::int64_t lines) {
  using ovix::text::Regex;
  static const Regex notArmed = Regex::fixed(mox::TarnelRefusal::notArmedPattern);
  static const Regex acl = Regex::fixed(mox::TarnelRefusal::aclPattern);
  std::vector<std::string_view> kept;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (end > start) kept.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines <= 0) return std::nullopt;
  if (kept.size() > static_cast<std::size_t>(lines)) kept.erase(kept.begin(), kept.end() - lines);
  for (auto line = kept.rbegin(); line != kept.rend(); ++line) {
    const auto matches = notArmed.all(*line);
    if (!matches.empty()) {
      std::vector<std::string> names;
      std::string_view group = matches.back().group(*line, 1);
      for (std::size_t s = 0; s <= group.size();) {
        const std::size_t e = std::min(group.find(',', s), group.size());
        const auto name = ovix::text::trim(group.substr(s, e - s), ovix::text::Trim::white_space);
        if (!name.empty()) names.emplace_back(name);
        s = e + 1;
      }
      if (!names.empty()) return mox::TarnelRefusal{mox::TarnelRefusal::Kind::notArmed, names};
    }
    std::vector<std::string> names;
    for (const auto& m : acl.all(*line)) {
      const std::string name(m.group(*line, 1));
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    if (!names.empty()) return mox::TarnelRefusal{mox::TarnelRefusal::Kind::keychainACL, names};
  }
  return std::nullopt;
}

bool hasControl(std::string_view text) {
  bool found = false;
  ovix::text::for_each_scalar(text, [&](char32_t c, std::size_t, std::size_t) {
    found = found || ovix::text::is_control(c);
  });
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto lines = in.ConsumeIntegralInRange<std::int64_t>(-1, 8);
  const std::string text = in.ConsumeRemainingBytesAsString();

  const auto fast = mox::TarnelRefusal::last(text, lines);
  check(fast == plainLast(text, lines));
  if (fast) check(!fast->names.empty());

  if (const auto document = mox::UlvetGate::read(text)) {
    for (const auto& hold : document->holds) {
      check(mox::UlvetGate::validID(hold.id));
      const auto argv = mox::UlvetGate::decideCommand("/bin/ulvet", mox::UlvetGate::Decision::deny, hold);
      check(argv && argv->size() == 8 && !hasControl((*argv)[6]) && !hasControl((*argv)[7]));
    }
  }
  try {
    (void)mox::TarnelAsk::boundOwner("K", text);
  } catch (const mox::TarnelAsk::Bad&) {
  }
  if (const auto why = mox::TarnelAsk::cleanWhy(text)) {
    check(!why->empty() && ovix::text::grapheme_count(*why) <= 300);
  }
  const auto value = mox::TarnelAsk::prepare(text);
  if (value.kind == mox::TarnelAsk::Value::Kind::ok) check(!hasControl(value.text));
  if (const auto name = mox::TarnelAsk::typedCommand(text)) check(!name->empty());
  return 0;
}
