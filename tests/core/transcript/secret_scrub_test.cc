#include "core/transcript/secret_scrub.h"

#include <random>

#include <gtest/gtest.h>

#include "base/text/regex.h"

namespace mox::SecretScrub {
namespace {

// Secret-shaped fixtures, assembled so that no literal token sits in the source.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
const std::string kAws = "AKIA" + repeat("Q7", 8);                       // 16 after the prefix
const std::string kAws2 = "AKIA" + repeat("Z9", 8);
const std::string kGithub = "ghp_" + repeat("aB3", 8);
const std::string kJwtHead = "eyJhbGciOiJIUzI1NiJ9";
const std::string kJwtBody = "eyJzdWIiOiIxMjM0NTY3ODkwIn0";
const std::string kAwsSecret = repeat("wJalrXUtnFEMI/K7MDENG+bPxRfiCY", 1) + "EXAMPLEKEY";  // 40

TEST(SecretScrub, TableCompilesInOrder) {
  ASSERT_EQ(table().size(), 16u);
  EXPECT_EQ(table().front().label, "aws-access-key");
  EXPECT_EQ(table().back().label, "xai-key");
  for (const Pattern& p : table()) {
    EXPECT_TRUE(ovix::text::Regex::compile(p.regex).has_value()) << p.label;
  }
  EXPECT_EQ(placeholder("jwt"), "[redacted:jwt]");
}

TEST(SecretScrub, EachPatternWithItsLabel) {
  struct Case {
    std::string in;
    std::string out;
    std::int64_t count;
  } cases[] = {
      {"key " + kAws + " end", "key [redacted:aws-access-key] end", 1},
      {kAws + "XY", "[redacted:aws-access-key]XY", 1},  // a longer run leaves its tail
      {"t=" + kGithub, "t=[redacted:github-token]", 1},
      {"github_pat_" + repeat("x1_", 6), "[redacted:github-token]", 1},
      {"ghu_" + repeat("x1_", 6), "ghu_" + repeat("x1_", 6), 0},  // not one of the five
      {"glpat-" + repeat("a-_1", 5), "[redacted:gitlab-token]", 1},
      {"xoxb-" + repeat("12-ab", 2) + " ok", "[redacted:slack-token] ok", 1},
      {"xoxz-" + repeat("12-ab", 2), "xoxz-" + repeat("12-ab", 2), 0},
      {"sk_live_" + repeat("Ab1", 6), "[redacted:stripe-live-key]", 1},
      {"rk_live_" + repeat("Ab1", 6) + "_x", "[redacted:stripe-live-key]_x", 1},
      {"before\n-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\nafter",
       "before\n[redacted:private-key-pem]", 1},
      {"-----BEGIN PRIVATE KEY-----", "[redacted:private-key-pem]", 1},
      {"-----BEGIN PUBLIC KEY-----", "-----BEGIN PUBLIC KEY-----", 0},
      {"AIza" + repeat("Sy-_0", 7) + "!", "[redacted:google-api-key]!", 1},
      {"AIza" + repeat("Sy-_0", 6), "AIza" + repeat("Sy-_0", 6), 0},  // 30 is too short
      {"Bearer " + kJwtHead + "." + kJwtBody + ".sig-123", "Bearer [redacted:jwt].sig-123", 1},
      {"db postgres://admin:hunter2@db.example:5432/x", "db [redacted:generic-connection-string]db.example:5432/x", 1},
      {"POSTGRES://admin:hunter2@db", "POSTGRES://admin:hunter2@db", 0},
      {"9a+b://u:p@h", "9[redacted:generic-connection-string]h", 1},
      {"aws_secret_access_key = \"" + kAwsSecret + "\"", "[redacted:aws-secret-key]\"", 1},
      {"SECRET_KEY:" + kAwsSecret, "[redacted:aws-secret-key]", 1},
      {"{\"secret_access_key\": \"" + repeat("abcd/+=_", 4) + "\"}", "{[redacted:s3-credential-json]}", 1},
      {"export API_TOKEN=" + repeat("zzz9", 5), "export API_[redacted:high-entropy-secret]", 1},
      {"password: hunter2", "password: hunter2", 0},  // too short
      {"\"password\": \"" + repeat("a1", 15) + "\"", "\"password\": \"" + repeat("a1", 15) + "\"", 0},
      {"sk-ant-" + repeat("api03_", 4), "[redacted:anthropic-key]", 1},
      {"sk-or-" + repeat("v1-abc", 4), "[redacted:openrouter-key]", 1},
      {"xai-" + repeat("Q1w2E3r4", 5), "[redacted:xai-key]", 1},
      {"xai-" + repeat("Q1w2E3r4", 4), "xai-" + repeat("Q1w2E3r4", 4), 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    const Scrubbed got = scrub(c.in);
    EXPECT_EQ(got.text, c.out) << c.in;
    EXPECT_EQ(got.count, c.count) << c.in;
    EXPECT_EQ(got, reference(c.in)) << c.in;
  }
}

TEST(SecretScrub, OrderOfThePatterns) {
  // A value already replaced is not seen again: "[" is outside the value alphabets.
  EXPECT_EQ(scrub("password=" + kAws), (Scrubbed{"password=[redacted:aws-access-key]", 1}));
  // 32 hexadecimal digits after a shared key word are taken by the earlier pattern 12.
  EXPECT_EQ(scrub("token=" + repeat("deadbeef", 4)), (Scrubbed{"[redacted:high-entropy-secret]", 1}));
  // Two keys give two placeholders; counts add up over all patterns.
  EXPECT_EQ(scrub(kAws + " and " + kAws2 + " via " + kGithub + " at a://u:p@h"),
            (Scrubbed{"[redacted:aws-access-key] and [redacted:aws-access-key] via "
                      "[redacted:github-token] at [redacted:generic-connection-string]h",
                      4}));
  // Nothing after a private key's opening line reaches the later patterns; the earlier ones
  // have already counted what they found in it.
  const std::string after = "sk-ant-" + repeat("api03_", 4);
  EXPECT_EQ(scrub("-----BEGIN EC PRIVATE KEY-----\n" + after), (Scrubbed{"[redacted:private-key-pem]", 1}));
  EXPECT_EQ(scrub("-----BEGIN EC PRIVATE KEY-----\n" + kAws), (Scrubbed{"[redacted:private-key-pem]", 2}));
}

TEST(SecretScrub, CaseFoldedKeyWordsAreFound) {
  // Keys written with letters that fold to ASCII (long s, Kelvin sign, sharp s) still match
  // where ICU's case-insensitive matching says so; the literal filter must not hide them.
  const std::string value = "=" + repeat("Zq9", 8);
  for (const std::string key : {"\xC5\xBF" "ecret", "to\xE2\x84\xAA" "en", "pa\xC3\x9Fword", "PASSWORD",
                                "\xC4\xB0token", "credent\xC4\xB1" "als"}) {
    EXPECT_EQ(scrub(key + value), reference(key + value)) << key;
  }
  EXPECT_EQ(scrub("\xC5\xBF" "ecret" + value).count, 1);
}

// The fast path gives what plain ICU matching over the whole text gives, on texts built from
// the pieces the shortcuts reason about.
TEST(SecretScrub, SameAsPlainMatchingOnMixedTexts) {
  const std::vector<std::string> pieces = {
      "eyJ", "eyJabc", "0123456789", "_-", ".", "..", "://", ":", "@", "/", " ", "\n", "a",
      "Z", "9", "+", "http", "u", "p4ss", "AKIA", "QQQQQQQQ", "ghp_", "token", "Secret", "=",
      "\"", "'", "secret_access_key", "aws_", "_key", "deadbeef", "-----BEGIN ", "PRIVATE KEY-----",
      "sk-ant-", "xai-", "\xC5\xBF", "\xE2\x84\xAA", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF",
  };
  std::mt19937 rng(101);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += pieces[pick(rng)];
    ASSERT_EQ(scrub(text), reference(text)) << testing::PrintToString(text);
  }
}

// Inputs on which ICU's own search is quadratic or overflows its stack: scrubbed in one pass,
// without the last guard, and with every secret in them replaced.
TEST(SecretScrub, HostileRunsStayLinearAndRedacted) {
  const std::string jwt_run = repeat("eyJ", 200000) + ".eyJabc";  // every start fails
  Scrubbed s = scrub(jwt_run);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.text, jwt_run);

  const std::string jwt_late = repeat("eyJ", 200000) + "." + kJwtBody + " x";
  s = scrub(jwt_late);
  EXPECT_EQ(s, (Scrubbed{"[redacted:jwt] x", 1}));

  const std::string scheme_run = repeat("a9", 150000) + "://user:" + repeat("p", 300000) + " no at";
  s = scrub(scheme_run);
  EXPECT_EQ(s.count, 0);

  const std::string scheme_hit = repeat("a9", 150000) + "://user:pw@host";
  EXPECT_EQ(scrub(scheme_hit), (Scrubbed{"[redacted:generic-connection-string]host", 1}));

  const std::string many_schemes = repeat("ab://x:y ", 100000);
  EXPECT_EQ(scrub(many_schemes).count, 0);

  // A token of two million characters: "{16,}" would overflow ICU's stack and match nothing.
  const std::string long_token = "ghp_" + std::string(2000000, 'a');
  EXPECT_EQ(scrub(long_token), (Scrubbed{"[redacted:github-token]", 1}));
  const std::string long_secret = "password=" + std::string(2000000, 'b') + " tail";
  EXPECT_EQ(scrub(long_secret), (Scrubbed{"[redacted:high-entropy-secret] tail", 1}));
}

TEST(SecretScrub, TheLastGuardWithholdsTheRest) {
  // Many short assignments make pattern 12 take many engine steps; with a tiny limit it trips,
  // and what is left, a later pattern's secret included, is withheld as a whole.
  const std::string xai = "xai-" + repeat("Q1w2E3r4", 5);
  const std::string text = "see " + kGithub + " " + repeat("token=ab ", 20000) + kAws + " " + xai;
  const Scrubbed s = scrub_scaled(text, 1e-9);
  EXPECT_EQ(s, (Scrubbed{"[redacted:high-entropy-secret]", 3}));
  // The same text under the ordinary limit is scrubbed pattern by pattern.
  const Scrubbed normal = scrub(text);
  EXPECT_EQ(normal.count, 3);
  EXPECT_EQ(normal.text.find(xai), std::string::npos);
  EXPECT_NE(normal.text.find("[redacted:xai-key]"), std::string::npos);
}

TEST(SecretScrub, IllFormedBytesBecomeReplacementCharacters) {
  EXPECT_EQ(scrub("a\xFF" + kAws), (Scrubbed{"a\xEF\xBF\xBD[redacted:aws-access-key]", 1}));
  EXPECT_EQ(scrub("a\xFF"), (Scrubbed{"a\xEF\xBF\xBD", 0}));
}

// A text cut short must not end in the first characters of a secret: too short to match, they
// would go out unredacted.
TEST(SecretScrub, ACutEndsBeforeWhatCouldBeTheStartOfASecret) {
  const struct {
    std::string text;
    std::string kept;
  } cases[] = {
      {"use sk-", "use "},
      {"use sk-ant-api03-AbCdEfGh", "use "},
      {"key AKIA12", "key "},
      {"x ghp_abc", "x "},
      {"café xai-0123", "café "},
      {"set password = ab", "set "},
      {"set \"secret_access_key\": \"abc", "set "},
      {"db pg://user:pa", "db "},
      {"token " + kJwtHead.substr(0, 12), "token "},
      {"abc s", "abc "},
      {"x glpat-abc", "x "},
      {"x xoxb-12", "x "},
      {"x rk_live_ab", "x "},
      {"x -----BEGIN RSA PRIV", "x "},
      {"x AIzaSyA", "x "},
      {"x AWS_SECRET_ACCESS_KEY = ab", "x "},
      {"x sk-or-v1", "x "},
      {"x Token: 'abc", "x "},
      // Nothing that could still become a secret: kept whole.
      {"hello world", "hello world"},
      {"see https://example.com/path", "see https://example.com/path"},
      {"sk-ant is a prefix, then done.", "sk-ant is a prefix, then done."},
      {"a complete " + kAws, "a complete " + kAws},
      {"the password is long.", "the password is long."},
      // A single letter that begins some secret's prefix counts too ("e" of "eyJ").
      {"see e", "see "},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text.substr(0, safeCut(c.text)), c.kept) << c.text;
  }
  // Only the end of a long text is looked at.
  const std::string long_text = "sk-" + std::string(4 * kCutWindow, ' ') + "done.";
  EXPECT_EQ(safeCut(long_text), long_text.size());
}

}  // namespace
}  // namespace mox::SecretScrub
