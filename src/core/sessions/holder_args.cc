/*
 * Builds a holder's argument list and searches its usage text for the owner-only flag. The answer
 * of knowsOwnerOnly() is meant as the `supported` argument of the two builders, of which
 * termChecked() tests the refusal first and then relies on term().
 */
#include "core/sessions/holder_args.h"

#include "base/text/char_class.h"

namespace mox::HolderArgs {
namespace {

constexpr std::string_view kFlag = "--owner-only";

bool is_word_char(char32_t c) {
  return c == U'-' || c == U'_' || ovix::text::is_letter(c) || ovix::text::is_number(c);
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The scalar that ends just before byte `end` of `text` (end > 0). Bytes that do not end a
// well-formed sequence there read as U+FFFD, which is no word character.
char32_t scalar_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  // Steps back over continuation bytes to the lead byte, at most four bytes in all, the longest
  // UTF-8 sequence.
  while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  char32_t c = U'\uFFFD';
  // The sequence must end exactly at `end`: for "a" followed by a stray 0x80 the walk stops at
  // "a", which is one byte long and not two, so the result is U+FFFD.
  if (ovix::text::scalar_at(text, start, c) != end - start) return U'\uFFFD';
  return c;
}

}  // namespace

std::vector<std::string> term(const std::string& id, const std::string& crew,
                              const std::string& cwd, const std::vector<std::string>& command,
                              bool ownerOnly, bool supported) {
  std::vector<std::string> args{"--id", id, "--crew", crew, "--cwd", cwd};
  if (ownerOnly && supported) args.emplace_back(kFlag);
  // By convention ends the options, so that a command word such as "--id" is not taken for one of
  // the holder's own.
  args.emplace_back("--");
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

Checked termChecked(const std::string& id, const std::string& crew, const std::string& cwd,
                    const std::vector<std::string>& command, bool ownerOnly, bool supported) {
  if (ownerOnly && !supported) return {std::nullopt, std::string(kOwnerOnlyUnsupported)};
  return {term(id, crew, cwd, command, ownerOnly, supported), ""};
}

bool knowsOwnerOnly(std::string_view help) {
  // A rejected occurrence does not end the search: in "--owner-only-x --owner-only" the match at 0
  // fails on the "-" after it, and the one at 15 counts. Occurrences cannot overlap, so skipping
  // the flag's whole length misses none.
  for (std::size_t at = help.find(kFlag); at != std::string_view::npos;
       at = help.find(kFlag, at + kFlag.size())) {
    const std::size_t end = at + kFlag.size();
    // The test for 0 comes first because scalar_before() needs a byte before `at`.
    const bool free_before = at == 0 || !is_word_char(scalar_before(help, at));
    char32_t after = U'\uFFFD';
    if (end < help.size()) ovix::text::scalar_at(help, end, after);
    const bool free_after = end == help.size() || !is_word_char(after);
    if (free_before && free_after) return true;
  }
  return false;
}

}  // namespace mox::HolderArgs
