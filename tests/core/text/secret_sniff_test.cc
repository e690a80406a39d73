#include "core/text/secret_sniff.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text/regex.h"

namespace mox {
namespace {

// What ICU's search with the shapes as written answers: the reference for matchesShape.
bool shape_reference(const std::string& text) {
  static const std::vector<ovix::text::Regex> compiled = [] {
    std::vector<ovix::text::Regex> out;
    for (std::string_view p : SecretSniff::shapes()) out.push_back(ovix::text::Regex::fixed(p));
    return out;
  }();
  for (const auto& r : compiled) {
    if (r.contains(text)) return true;
  }
  return false;
}

struct ShapeCase {
  std::string text;
  bool secret;
};

const std::vector<ShapeCase>& shape_cases() {
  static const std::vector<ShapeCase> cases = {
      {"key sk-abcdefghijklmnop1234", true},
      {"sk-abcdefghijklmno", false},             // 15 after the prefix
      {"task-abcdefghijklmnopqrstu", false},     // no word boundary before "sk-"
      {"-sk-abcdefghijklmnop", true},
      {"ghp_abcdefghij0123456789", true},
      {"ghu_abcdefghij0123456789", true},
      {"ghx_abcdefghij0123456789", false},
      {"ghp_abcdefghij012345678", false},        // 19
      {"github_pat_11ABCDEFG0123456789_abcdefgh", true},
      {"glpat-abcdefghij012345", true},
      {"glpat-abcdefghij01234", false},
      {"xoxb-1234567890-abc", true},
      {"xoxz-1234567890-abc", false},
      {"AKIAABCDEFGHIJKLMNOP", true},
      {"ASIAABCDEFGHIJKLMNOP and more", true},
      {"AKIAABCDEFGHIJKLMNOPQ", false},          // a 17th character: no boundary after 16
      {"AKIAabcdefghijklmnop", false},
      {"AIzaSyA0123456789abcdefghij", true},
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.sig", true},
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx", false},   // no second point
      {"eyJabc.defghijkl.", false},                    // first part too short
      {"xeyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx.", false},  // no boundary before eyJ
      {"-eyJ-eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx.", true},
      {"eyJ-eyJ-eyJ-eyJ.abc", false},
      {"-----BEGIN PRIVATE KEY-----\nMIIE", true},
      {"-----BEGIN OPENSSH PRIVATE KEY-----", true},
      {"-----BEGIN RSA PRIVATE KEY-----", true},
      {"-----BEGIN PGP PRIVATE KEY BLOCK-----", true},
      {"-----BEGIN PUBLIC KEY-----", false},
      {"Bearer abc.def-ghi_jkl", true},
      {"Bearer\n  abcdefghijkl/+~", true},
      {"Bearer short", false},
      {"xBearer abcdefghijklmnop", false},
      {"export API_KEY=abc", true},
      {"  \"db_password\": \"x\"", true},
      {"PASSWD=1", true},
      {"export\tGITHUB_TOKEN = x", true},
      {"'private-key' : x", true},
      {"  Authority: city council", true},
      {"name: x", false},
      {"my authority: none", false},
      {"x token=1", false},
      {"token", false},
      {"tokentokentoken", false},
      {"tokens.list-auth", false},
      {"tokens.list-auth:", true},
      {"", false},
  };
  return cases;
}

TEST(SecretSniff, ShapesMatchWhatTheirPatternsMatch) {
  for (const ShapeCase& c : shape_cases()) {
    EXPECT_EQ(SecretSniff::matchesShape(c.text), c.secret) << c.text;
    EXPECT_EQ(shape_reference(c.text), c.secret) << "reference: " << c.text;
  }
}

TEST(SecretSniff, ShapesStayLinearOnRunsBuiltToBacktrack) {
  // Each of these makes ICU's search with the shapes as written rescan a long run from many
  // starts; the answers are what that search gives.
  std::string jwt_starts;
  for (int i = 0; i < 200000; ++i) jwt_starts += "-eyJ";
  EXPECT_FALSE(SecretSniff::matchesShape(jwt_starts));
  EXPECT_TRUE(SecretSniff::matchesShape(jwt_starts + "abcdefgh.abcdefgh."));

  std::string words;
  for (int i = 0; i < 200000; ++i) words += "token";
  EXPECT_FALSE(SecretSniff::matchesShape(words));
  EXPECT_FALSE(SecretSniff::matchesShape(words + " x:"));
  EXPECT_TRUE(SecretSniff::matchesShape(words + " :"));

  std::string bearers;
  for (int i = 0; i < 100000; ++i) bearers += "Bearer  ";
  EXPECT_FALSE(SecretSniff::matchesShape(bearers));

  std::string keys(1'000'000, 'A');
  EXPECT_FALSE(SecretSniff::matchesShape("-----BEGIN " + keys));
  EXPECT_FALSE(SecretSniff::matchesShape(std::string(3'000'000, 'x')));
}

TEST(SecretSniff, ShapesReadTextThatIsNotUtf8) {
  EXPECT_TRUE(SecretSniff::matchesShape("\xff\xfe sk-abcdefghijklmnop1234 \xc3"));
  EXPECT_FALSE(SecretSniff::matchesShape("\xff\xfe\xfd"));
  // An ill-formed byte reads as U+FFFD, which is no word character: a boundary.
  EXPECT_TRUE(SecretSniff::matchesShape("\xffghp_abcdefghij0123456789"));
}

TEST(SecretSniff, RandomLooking) {
  const struct {
    std::string token;
    bool random;
  } cases[] = {
      {"Ab3De5Gh7Jk9Mn2", false},                        // 15 characters
      {"Ab3De5Gh7Jk9Mn2P", true},
      {"Ab3De5Gh 7Jk9Mn2P", false},                      // a space
      {"Ab3De5Gh/7Jk9Mn2P", false},                      // a slash
      {"123E4567-e89b-12D3-A456-426614174000", false},   // a UUID, mixed case
      {"123e4567-e89b-12d3-a456-426614174000", false},
      {"123E4567-E89B-12D3-A456-426614174000", false},
      {"abcdefgh12345678", false},                       // two classes and a word-like run
      {"Blue-Fish-2024-Ab9", true},                      // hyphens count as no class
      {"Grapes-Fish-2024-Ab9", false},                   // "rapes": five lower-case letters
      {"AB12CD34EF56GH78", false},                       // upper case and numbers only
      {"AB12CD34EF56GH78#", true},                       // and another symbol
      {"Ab1!Ab1!Ab1!Ab1!", true},
      {"Ab!Ab!Ab!Ab!Ab!Ab", false},                      // no numbers
      {"Ab12!!!!!!!!!!!!!!", false},                     // two letters
      {"\u00c9t\u00e91\u00c9t\u00e92\u00c9t\u00e93\u00c9t\u00e94", true},  // accented letters count
  };
  for (const auto& c : cases) EXPECT_EQ(SecretSniff::randomLooking(c.token), c.random) << c.token;
}

TEST(SecretSniff, LooksSecret) {
  EXPECT_TRUE(SecretSniff::looksSecret("  Authority: city council"));
  EXPECT_FALSE(SecretSniff::looksSecret("my authority: none"));
  EXPECT_FALSE(SecretSniff::looksSecret(""));
  EXPECT_FALSE(SecretSniff::looksSecret(" \t  "));
  EXPECT_TRUE(SecretSniff::looksSecret("\tAb3De5Gh7Jk9Mn2P  "));
  EXPECT_FALSE(SecretSniff::looksSecret("Ab3De5Gh7Jk9Mn2P and then some words"));
  EXPECT_TRUE(SecretSniff::looksSecret("see ghp_abcdefghij0123456789 in the log"));
}

TEST(SecretSniff, ChatMessages) {
  const struct {
    std::string message;
    bool secret;
  } cases[] = {
      {"meet at 10:30am by the door", false},
      {"call me on +12025550123 tomorrow", false},
      {"it cost $1,250,000.75 in all", false},
      {"that's $1,250,000.75M in all", false},        // amount pattern: other, number, upper
      {"read Report2024Final.pdf first", false},      // file-extension pattern
      {"read Report2024Final!.pdf first", true},      // a "!" lifts the file-name exception
      {"done on 2024-05-01 as planned", false},
      {"ends 12:30:45.250PM sharp", false},           // date-or-time, any letter case
      {"at 2024-05-01T10:30:00 exactly", true},       // the T is no date character
      {"here Secret7Secret7 it is", true},
      {"here (Secret7Secret7), it is", true},
      {"here Secret7Se it is", false},                // nine characters
      {"id 123e4567-e89b-12d3-a456-426614174000", true},
      {"mail Alice.Smith2024@example.com now", false},
      {"ping @Alice2024Smith now", true},             // a handle is examined
      {"see https://Example.com/x1y2Z3 now", false},
      {"see www.Example2024.com now", false},
      {"open /usr/Local2024/bin now", false},
      {"open ~/Docs2024/Notes now", false},
      {"open ./Docs2024/Notes now", false},
      {"plain words only here", false},
      {"Ab3De5Gh7Jk9Mn2P", true},                     // the whole text is random-looking
      {"line one\nAPI_KEY=x", false},                 // the assignment must begin the text
      {"API_KEY=x\nline two", true},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SecretSniff::chatLooksSecret(c.message), c.secret) << c.message;
  }
}

}  // namespace
}  // namespace mox
