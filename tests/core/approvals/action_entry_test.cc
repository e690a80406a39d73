#include "core/approvals/action_entry.h"

#include <string>

#include <gtest/gtest.h>

namespace mox::action_entry_test {
namespace {

const ActionEntry kDeploy{"web", "deploy", {"sh", "-c", "echo hi"}};

TEST(ActionEntry, CanonicalBytesAndDigestOfTheExample) {
  EXPECT_EQ(kDeploy.canonical(), R"({"name":"deploy","project":"web","run":["sh","-c","echo hi"]})");
  // Worked out with sha256sum over the same bytes.
  EXPECT_EQ(kDeploy.sha256(), "e093d4ff318eb1513969251fc4da3799ab6bd3c5da98fbd318cd030c83ce082b");
  EXPECT_EQ(kDeploy.sha256(), kDeploy.sha256());
  const ActionEntry reordered{"web", "deploy", {"-c", "sh", "echo hi"}};
  EXPECT_EQ(reordered.sha256(), "656437bdc93f9cd342dfdb8c7b796bac75ac9f8db03aae27323922838e19fe66");
}

TEST(ActionEntry, CanonicalFormLeavesSlashAndEscapesControls) {
  const ActionEntry e{"p", "n", {"/usr/bin/make", "a\"b\\c\td", "\xc3\xa9"}};
  EXPECT_EQ(e.canonical(),
            "{\"name\":\"n\",\"project\":\"p\",\"run\":[\"/usr/bin/make\",\"a\\\"b\\\\c\\td\","
            "\"\xc3\xa9\"]}");
}

TEST(ActionEntry, SummaryShowsArgumentsPlainOrQuoted) {
  EXPECT_EQ(kDeploy.summary(), "web/deploy: sh -c 'echo hi'");
  const struct {
    std::vector<std::string> run;
    std::optional<std::string> summary;
  } cases[] = {
      {{"make", "deploy", "--env=prod", "a/b.c:d@e%f+g,h"}, "p/n: make deploy --env=prod a/b.c:d@e%f+g,h"},
      {{"echo", "it's"}, std::nullopt},              // a single quote cannot be shown
      {{"echo", " lead"}, std::nullopt},             // nor a leading or trailing space
      {{"echo", "two  spaces"}, std::nullopt},       // nor two spaces in a row
      {{"echo", "tab\there"}, std::nullopt},         // quoted, then not printable ASCII
      {{"echo", "say \"hi\""}, std::nullopt},        // quoted, then holds a double quote
      {{"echo", "caf\xc3\xa9"}, std::nullopt},       // non-ASCII
      {{"echo", std::string(150, 'x')}, std::nullopt},  // longer than 150 bytes
      {{"x\xff"}, std::nullopt},                     // not UTF-8: no canonical bytes, no summary
  };
  for (const auto& c : cases) {
    const ActionEntry e{"p", "n", c.run};
    EXPECT_EQ(e.summary(), c.summary) << c.run.back();
  }
  EXPECT_EQ((ActionEntry{"p", "n", {"x\xff"}}.canonical()), "");
}

TEST(ActionEntry, SummaryRule) {
  EXPECT_TRUE(ActionEntry::isSummary("a"));
  EXPECT_TRUE(ActionEntry::isSummary(std::string(150, 'a')));
  EXPECT_FALSE(ActionEntry::isSummary(std::string(151, 'a')));
  for (const char* bad : {"", " a", "a ", "a  b", "a\"b", "a\\b", "a\x7f", "a\tb", "\xc3\xa9"}) {
    EXPECT_FALSE(ActionEntry::isSummary(bad)) << bad;
  }
}

}  // namespace
}  // namespace mox::action_entry_test
