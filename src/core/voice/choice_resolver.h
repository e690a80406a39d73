// Mapping a spoken or typed answer to one of the choices the front end offered, or to a
// cancellation. Yes and no answers are understood for choices that are a switch (values "true"
// and "false", or titles that read "on" and "off"). Answers are matched after fixed
// normalisations, never by likeness; the only partial match is a piece of exactly one title.
// A pure function; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox::ChoiceResolver {

struct Answer {
  enum class Kind { pick, cancel };
  Kind kind = Kind::cancel;
  std::int64_t index = 0;  // pick: 0-based, into the lists the caller passed

  static Answer pick(std::int64_t index) { return Answer{Kind::pick, index}; }
  static Answer cancel() { return Answer{Kind::cancel, 0}; }

  bool operator==(const Answer&) const = default;
};

// `values` (what would be applied) and `titles` (what was shown) describe the same choices in
// the same order. Nothing when the answer cannot be placed.
std::optional<Answer> resolve(std::string_view text, const std::vector<std::string>& values,
                              const std::vector<std::string>& titles);

}  // namespace mox::ChoiceResolver
