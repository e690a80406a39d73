/*
 * Checks TVLink, which finds a video or playlist link in free text and turns it into a Target of
 * video id, list id and start second. seconds reads the time texts that links carry, parse
 * searches the text word by word, and a Target builds its watch address and label. Hosts and
 * address prefixes come from TVLink's own constants, and the last check feeds a built address back
 * into parse.
 */
#include "core/voice/tv_link.h"

#include <string>

#include <gtest/gtest.h>

namespace mox {
namespace {

using TVLink::Target;

const std::string kId = "abcdefghijk";         // 11 id characters
const std::string kList = "PLabcdefghij_-12";  // 16 id characters

std::string main_host() { return std::string(TVLink::hosts.main); }
std::string short_host() { return std::string(TVLink::hosts.short_link); }

TEST(TVLinkSeconds, Table) {
  // Groups may come in any order and repeat: "2m1h" is 120 + 3600 = 3720. Digits left without a
  // unit are dropped, so "1m30" is 60, yet a text of digits alone is whole seconds. A negative,
  // malformed or overflowing text gives 0, not a partial sum.
  const struct {
    const char* text;
    std::int64_t seconds;
  } cases[] = {
      {"90", 90},      {"+90", 90},      {"-90", 0},     {"90s", 90},    {"1m30s", 90},
      {"1M30S", 90},   {"1h2m3s", 3723}, {"2m1h", 3720}, {"30s1s", 31},  {"1m30", 60},
      {"1m 30s", 0},   {"1.5m", 0},      {"m30s", 0},    {"", 0},        {"1x", 0},
      {"\u0661m", 0},  // an Arabic-Indic digit is numeric but not an ASCII digit
      {"99999999999999999999s", 0},     // digits beyond the 64-bit range
      {"9223372036854775807h", 0},      // the group overflows
      {"9223372036854775807s1s", 0},    // the running sum overflows
      {"9223372036854775807", INT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(TVLink::seconds(c.text), c.seconds) << c.text;
}

TEST(TVLinkParse, BareId) {
  EXPECT_EQ(TVLink::parse(kId, true), (Target{kId, std::nullopt, 0}));
  EXPECT_EQ(TVLink::parse("  " + kId + "\n", true), (Target{kId, std::nullopt, 0}));
  // A bare id counts only when the caller allows it, because an ordinary word of 11 letters looks
  // just the same.
  EXPECT_EQ(TVLink::parse(kId, false), std::nullopt);
  // One character too few, one too many, and a character that ids don't allow.
  for (const std::string bad : {"abcdefghij", "abcdefghijkl", "abcde.ghijk"}) {
    EXPECT_EQ(TVLink::parse(bad, true), std::nullopt) << bad;
  }
  // Not a bare id, but the text is still searched for links.
  EXPECT_EQ(TVLink::parse("abcdefghijkl " + short_host() + "/" + kId, true), (Target{kId, std::nullopt, 0}));
}

TEST(TVLinkParse, Links) {
  const std::string m = main_host(), s = short_host();
  // Too long for a list id. In the rows below a bad list is dropped on its own and the video is
  // kept.
  const std::string list65(65, 'a');
  // "t" takes precedence over "start" wherever it stands, and the first "t" wins over a second.
  // Path words are case-sensitive, so "/Shorts/" is refused. A "v" value that goes on after 11
  // good characters, as with "%41", is refused rather than cut to fit.
  const struct {
    std::string text;
    std::optional<Target> target;
  } cases[] = {
      {"https://" + s + "/" + kId + "?t=1m30s", Target{kId, std::nullopt, 90}},
      {"https://" + s + "/" + kId + "?t=90", Target{kId, std::nullopt, 90}},
      {"https://" + s + "/" + kId + "?start=45", Target{kId, std::nullopt, 45}},
      {"https://" + s + "/" + kId + "?start=45&t=10", Target{kId, std::nullopt, 10}},
      {"https://" + s + "/" + kId + "?t=10&t=20", Target{kId, std::nullopt, 10}},
      {"https://" + s + "/x?v=" + kId, std::nullopt},  // v is not read on the short-link host
      {"https://" + m + "/watch?v=" + kId + "&list=" + kList, Target{kId, kList, 0}},
      {"https://" + m + "/watch?v=" + kId + "&list=abcdefghijk", Target{kId, std::nullopt, 0}},
      {"https://" + m + "/watch?v=" + kId + "&list=" + list65, Target{kId, std::nullopt, 0}},
      {"https://" + m + "/watch?v=" + kId + "&list=abcdefghij.kl", Target{kId, std::nullopt, 0}},
      {"https://" + m + "/shorts/" + kId, Target{kId, std::nullopt, 0}},
      {"https://" + m + "/embed/" + kId, Target{kId, std::nullopt, 0}},
      {"https://" + m + "/live/" + kId, Target{kId, std::nullopt, 0}},
      {"https://" + m + "/v/" + kId, Target{kId, std::nullopt, 0}},
      {"https://" + m + "/Shorts/" + kId, std::nullopt},
      {"https://" + m + "/playlist?list=" + kList, Target{std::nullopt, kList, 0}},
      {"https://" + std::string(TVLink::hosts.privacy_mode) + "/embed/" + kId, Target{kId, std::nullopt, 0}},
      {"https://" + std::string(TVLink::hosts.music) + "/watch?v=" + kId, Target{kId, std::nullopt, 0}},
      {"https://other.example/watch?v=" + kId + "&list=" + kList, std::nullopt},
      // Scheme-less words that plainly name the service.
      {m + "/watch?v=" + kId, Target{kId, std::nullopt, 0}},
      {"www." + m + "/watch?v=" + kId, Target{kId, std::nullopt, 0}},
      {"m." + m + "/watch?v=" + kId, Target{kId, std::nullopt, 0}},
      {"music." + m + "/watch?v=" + kId, Target{kId, std::nullopt, 0}},
      {s + "/" + kId, Target{kId, std::nullopt, 0}},
      {"example.com/watch?v=" + kId, std::nullopt},
      // Case, a www label on any accepted host and any scheme.
      {"ftp://www." + s + "/" + kId, Target{kId, std::nullopt, 0}},
      // Wrappers and angle brackets.
      {"(\"https://" + s + "/" + kId + "\"),", Target{kId, std::nullopt, 0}},
      {"see <https://" + s + "/" + kId + ">", Target{kId, std::nullopt, 0}},
      {"['https://" + s + "/" + kId + "']", Target{kId, std::nullopt, 0}},
      // An unusable link on an accepted host is skipped; a later one still counts.
      {"https://" + m + "/watch?v=short https://" + s + "/" + kId, Target{kId, std::nullopt, 0}},
      {"https://" + m + "/watch?v=" + kId + "%41", std::nullopt},
      {"", std::nullopt},
      {"just words here", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TVLink::parse(c.text, false), c.target) << c.text;
}

TEST(TVLinkParse, UpperCaseHost) {
  std::string upper = "HTTPS://WWW.";
  // std::toupper is undefined for negative values, and a plain char can be negative, hence the
  // cast.
  for (const char c : TVLink::hosts.main) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Just the scheme and host are in capitals, since the path and the id must keep their case.
  EXPECT_EQ(TVLink::parse(upper + "/watch?v=" + kId, false), (Target{kId, std::nullopt, 0}));
}

TEST(TVLinkTarget, WatchUrlAndLabel) {
  const std::string watch(TVLink::hosts.watch_prefix), playlist(TVLink::hosts.playlist_prefix);
  EXPECT_EQ(Target({kId, std::nullopt, 0}).watchURL()->absolute, watch + kId);
  // With both ids the address opens the video and carries the list along; the time is added only
  // when it isn't 0, as the check above shows.
  EXPECT_EQ(Target({kId, kList, 75}).watchURL()->absolute, watch + kId + "&list=" + kList + "&t=75s");
  // Without a video there is nothing to start partway, so the 75 seconds are left out.
  EXPECT_EQ(Target({std::nullopt, kList, 75}).watchURL()->absolute, playlist + kList);
  EXPECT_EQ(Target{}.watchURL(), std::nullopt);
  EXPECT_EQ(Target({kId, kList, 0}).label(), kId);
  // A list label shows the first ten characters of the id, or all of a shorter one.
  EXPECT_EQ(Target({std::nullopt, kList, 0}).label(), "PLAYLIST PLabcdefgh");
  EXPECT_EQ(Target({std::nullopt, "short", 0}).label(), "PLAYLIST short");
  EXPECT_EQ(Target{}.label(), "?");
  // What parse found makes a watch address that parse reads back to the same target.
  const Target found{kId, kList, 90};
  // The 90 is written as "t=90s" and read back through the unit form, so both sides must agree on
  // it.
  EXPECT_EQ(TVLink::parse(found.watchURL()->absolute, false), found);
}

}  // namespace
}  // namespace mox
