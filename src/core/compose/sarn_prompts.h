// SarnPrompts: the placeholder line of an empty compose box, a task the user might hand an agent,
// picked at random so that the same line never shows twice in a row. The caller owns the random
// generator, so a fixed seed gives a fixed sequence in tests.
//
// Pure apart from the generator it is handed; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>

namespace mox::SarnPrompts {

// Eighteen distinct lines of 27 to 43 characters; the first is also the fallback of pick.
inline constexpr std::array<std::string_view, 18> all = {
    "Run the tests and fix what fails",
    "Write release notes for this week",
    "Find out what broke the build today",
    "Review my last commit for mistakes",
    "Fix the flaky test in the suite",
    "Explain how this module fits together",
    "Add tests for the parser's edge cases",
    "Tidy up the warnings in the build",
    "Find the slowest test and speed it up",
    "Update the README for the new flags",
    "Trace why the app crashes on start",
    "Rename this function and its callers",
    "Summarise the open pull requests",
    "Find dead code we can safely remove",
    "Check the error messages for typos",
    "Draft a migration plan for the config",
    "Bump the dependencies and run the tests",
    "Write a script to reproduce the bug",
};

// The candidates: `all` in order, without `after`.
std::size_t candidateCount(std::optional<std::string_view> after);
std::string_view candidate(std::optional<std::string_view> after, std::size_t index);

// A line other than `after`, chosen uniformly with the caller's generator (one draw of an index
// below the number of candidates).
template <typename Generator>
std::string_view pick(std::optional<std::string_view> after, Generator& rng) {
  const std::size_t n = candidateCount(after);
  if (n == 0) return all.front();
  std::uniform_int_distribution<std::size_t> index(0, n - 1);
  return candidate(after, index(rng));
}

}  // namespace mox::SarnPrompts
