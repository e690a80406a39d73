// Redaction of secrets in what a remote follower is shown. Sixteen labelled patterns of
// well-known secret forms are applied in a fixed order, each replacing its matches with
// "[redacted:<label>]", so the follower learns that something of that kind was removed but
// never its value; the caller also gets the number of replacements.
//
//   #  label                      form
//   1  aws-access-key             AKIA + exactly 16 of [0-9A-Z]
//   2  github-token               ghp_ gho_ ghs_ ghr_ github_pat_ + 16 or more of [A-Za-z0-9_]
//   3  gitlab-token               glpat- + 20 or more of [A-Za-z0-9_-]
//   4  slack-token                xox[baprs]- + 10 or more of [A-Za-z0-9-]
//   5  stripe-live-key            sk_live_ rk_live_ + 16 or more of [A-Za-z0-9]
//   6  private-key-pem            a PEM private-key opening line and everything after it
//   7  google-api-key             AIza + exactly 35 of [0-9A-Za-z_-]
//   8  jwt                        eyJ.. "." eyJ.. (header and payload; the signature stays)
//   9  generic-connection-string  scheme://user:password@ (the host stays)
//  10  aws-secret-key             (any case) [aws_]secret[_access]_key = 40 of [A-Za-z0-9/+=]
//  11  s3-credential-json         (any case) "secret_access_key": "<32 or more>"
//  12  high-entropy-secret        (any case) password|secret|token|... = 20 or more token chars
//  13  hex-secret                 (any case) the same keys = 32 or more hexadecimal digits
//  14  anthropic-key              sk-ant- + 20 or more of [A-Za-z0-9_-]
//  15  openrouter-key             sk-or- + 20 or more of [A-Za-z0-9_-]
//  16  xai-key                    xai- + 40 or more of [A-Za-z0-9]
// Each pattern works on the text the earlier ones left, so a value already replaced is not seen
// or counted again, and nothing of a private key after its opening line survives.
//
// The result is exactly that of matching each ICU pattern over the whole text with ICU's find()
// (reference() computes it that way), reached in time linear in the text:
//   - a pattern runs only when the text holds a literal that every match of it contains (for
//     the patterns that ignore case, the literal is sought in the case-folded text);
//   - the jwt and connection-string patterns are tried only at the one start in each run of
//     their characters where ICU's search could succeed, instead of at every position of a
//     run, which made ICU's search quadratic on runs such as "eyJeyJeyJ...";
//   - counted repetitions are written "X{n}X*", which ICU matches without a backtracking
//     stack, instead of "X{n,}", whose stack overflows on a run of a few hundred thousand
//     characters and would end the search without a match.
// As a last guard every pass runs under an ICU step limit in proportion to the text's length;
// a pass that trips it (none of the known inputs does) replaces the whole remaining text with
// that pattern's placeholder, counted once: a redaction never lets a secret through.
//
// Texts are UTF-8; an ill-formed byte comes out as U+FFFD. Pure; any thread (the compiled table
// is built once, on first use, and shared).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mox::SecretScrub {

struct Scrubbed {
  std::string text;
  std::int64_t count = 0;
  friend bool operator==(const Scrubbed&, const Scrubbed&) = default;
};

Scrubbed scrub(std::string_view text);

// Where a text that is being cut short may end: the byte length of `text` without the earliest
// run, among its last kCutWindow bytes, that could be the start of a secret the table knows but
// is too short to be one yet ("sk-", "AKIA12", "ghp_abc", "password = ab", "pg://u:p"; a
// scheme counts only once its "://" is there): cut there, such a run would show the first
// characters of a secret whose rest was cut off, unredacted because incomplete. The whole length
// when the text ends in no such run. Never inside a UTF-8 sequence. The window is longer than
// what any pattern reads before it can match, but for runs without a bound (a JWT's head, a
// scheme, white space after a key name), whose start it may not reach.
inline constexpr std::size_t kCutWindow = 256;
std::size_t safeCut(std::string_view text);

// The placeholder of a label: "[redacted:<label>]".
std::string placeholder(std::string_view label);

// The labels and ICU patterns of the table, in order.
struct Pattern {
  std::string_view label;
  std::string_view regex;
};
const std::vector<Pattern>& table();

// The same redaction computed the obvious way, for tests and fuzzing: every pattern over the
// whole text with ICU's search and replace, without literals, chosen starts or limits.
Scrubbed reference(std::string_view text);

// scrub() with the step limit of each pass scaled by `step_scale` (1 is scrub()'s own); for
// tests of the last guard.
Scrubbed scrub_scaled(std::string_view text, double step_scale);

}  // namespace mox::SecretScrub
