/*
 * Tests reading the anchor, a text file with a tag line followed by name=point lines that say
 * which public keys count. parse() turns the text into a map from name to key, or into nothing if
 * a single line is bad. load() adds the conditions on the file itself: its owner, its mode and its
 * kind. The tests make their text from the fixture's two points, and the load cases pass the
 * current user as owner because the default is root.
 */
#include "core/approvals/tarnel_anchor.h"

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "approvals_fixture.h"

namespace mox::tarnel_anchor_test {
namespace {

using TarnelAnchor::parse;

const std::string kPoint(test::kTestPoint);

std::string upper(std::string s) {
  // The cast to unsigned char matters: toupper() is undefined for negative values other than EOF.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(TarnelAnchor, ParsesTheTestKey) {
  const auto keys = parse(test::anchorText());
  ASSERT_TRUE(keys);
  ASSERT_EQ(keys->size(), 1u);
  EXPECT_EQ(PresenceProof::keyId(keys->at("local")), test::kTestKeyId);
  // Either case of digits, blank lines anywhere, tabs and spaces around lines.
  const auto again = parse("\n \n\ttarnel-anchor-v1 \n\n phone:ana=" + upper(kPoint) + "\t\n\n");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->at("phone:ana"), keys->at("local"));
}

TEST(TarnelAnchor, LaterLineOfOneNameWins) {
  const std::string other(test::kOtherPoint);
  const auto keys = parse("tarnel-anchor-v1\nlocal=" + kPoint + "\nphone:x=" + kPoint +
                          "\nlocal=" + other + "\n");
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->size(), 2u);
  // "local" now holds the second point, while "phone:x" keeps the first, so a repeat replaces its
  // own name alone.
  EXPECT_EQ(keys->at("local").x963(), *PresenceProof::unhex(other));
  EXPECT_EQ(keys->at("phone:x").x963(), *PresenceProof::unhex(kPoint));
}

TEST(TarnelAnchor, AnyBadLineVoidsTheWholeFile) {
  const std::string good = "local=" + kPoint + "\n";
  std::string off_curve = kPoint;
  // The last digit, here 2, becomes 0. This alters y but keeps the length and the digits valid, so
  // only the curve check can refuse it.
  off_curve.back() = off_curve.back() == '0' ? '1' : '0';
  // Skips the two digits of the 04 prefix and takes the 64 digits, 32 bytes, of x.
  const std::string x = kPoint.substr(2, 64);
  const struct {
    const char* what;
    std::string text;
  } refused[] = {
      {"empty", ""},
      {"tag only", "tarnel-anchor-v1\n"},
      {"tag in another case", "Tarnel-Anchor-V1\n" + good},
      {"no tag", good},
      {"spaces around =", "tarnel-anchor-v1\nlocal = " + kPoint + "\n"},
      {"name mac", "tarnel-anchor-v1\nmac=" + kPoint + "\n"},
      {"name laptop after a good line", "tarnel-anchor-v1\n" + good + "laptop=" + kPoint + "\n"},
      {"no =", "tarnel-anchor-v1\n" + good + "local\n"},
      {"64 bytes", "tarnel-anchor-v1\nlocal=" + kPoint.substr(0, 128) + "\n"},
      {"66 bytes", "tarnel-anchor-v1\nlocal=" + kPoint + "00\n"},
      {"odd digits", "tarnel-anchor-v1\nlocal=" + kPoint + "0\n"},
      {"compressed", "tarnel-anchor-v1\nlocal=02" + x + "\n"},
      {"hybrid", "tarnel-anchor-v1\nlocal=06" + kPoint.substr(2) + "\n"},
      {"off the curve", "tarnel-anchor-v1\nlocal=" + off_curve + "\n"},
      {"a comment", "tarnel-anchor-v1\n# keys\n" + good},
  };
  // The rows with a good line beside a bad one show that the good key is not returned either.
  for (const auto& c : refused) EXPECT_FALSE(parse(c.text)) << c.what;
  EXPECT_TRUE(parse("tarnel-anchor-v1\nphone:=" + kPoint + "\n"));  // "phone:" begins the name
}

TEST(TarnelAnchor, LoadChecksOwnerModeAndFileKind) {
  ovix::test::TempDir dir;
  const std::string path = dir / "anchor";
  test::writeFile(path, test::anchorText(), 0644);
  const uid_t me = ::geteuid();
  EXPECT_TRUE(TarnelAnchor::load(path, me));
  // Write permission for the group, for both and for others alone: each is enough for a refusal.
  for (const mode_t mode : {0664, 0666, 0646}) {
    ::chmod(path.c_str(), mode);
    EXPECT_FALSE(TarnelAnchor::load(path, me)) << std::oct << mode;
  }
  ::chmod(path.c_str(), 0444);
  EXPECT_TRUE(TarnelAnchor::load(path, me));

  // The fixed owner is root: a file of anybody else is refused.
  if (me == 0) {
    EXPECT_TRUE(TarnelAnchor::load(path));
    ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
    EXPECT_FALSE(TarnelAnchor::load(path));
    // The owner is put back so that the link below is refused for being a link and not for the
    // owner of its target.
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  } else {
    EXPECT_FALSE(TarnelAnchor::load(path));
  }

  const std::string link = dir / "link";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  EXPECT_FALSE(TarnelAnchor::load(link, me));
  EXPECT_FALSE(TarnelAnchor::load(dir / "missing", me));
  EXPECT_FALSE(TarnelAnchor::load(dir.path(), me));
  const std::string fifo = dir / "fifo";
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so load()
  // must also return without waiting.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(TarnelAnchor::load(fifo, me));
  // A lone e9 byte is not valid UTF-8. The same letter written as c3 a9 is accepted in a name
  // below.
  test::writeFile(dir / "latin1", "tarnel-anchor-v1\nphone:\xe9=" + kPoint + "\n", 0644);
  EXPECT_FALSE(TarnelAnchor::load(dir / "latin1", me));
  EXPECT_TRUE(parse("tarnel-anchor-v1\nphone:\xc3\xa9=" + kPoint + "\n"));
}

}  // namespace
}  // namespace mox::tarnel_anchor_test
