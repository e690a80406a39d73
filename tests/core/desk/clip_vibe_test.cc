/*
 * Pins the one-line summary of the clipboard and the flag that marks it as suspect. ClipVibe::read
 * takes the text, its type names, a source page, the time of the copy and the current time, and
 * joins its findings with middle dots: machine, page host, kind or line count, age, what a paste
 * turns into, and a preview. Parts that do not apply are left out, and text that looks secret
 * loses its preview.
 */
#include "core/desk/clip_vibe.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "core/text/secret_sniff.h"

namespace mox {
namespace {

constexpr double kNow = 1'000'000;
const std::vector<std::string> kNoTypes;

// Turns an age into a copy time relative to the fixed kNow, so a negative age is a copy from the
// future.
ClipVibe text_at(std::string_view text, double age, const std::vector<std::string>& types = {}) {
  return ClipVibe::read(text, types, std::nullopt, kNow - age, kNow);
}

TEST(ClipVibe, Empty) {
  EXPECT_EQ(ClipVibe::read(std::nullopt, kNoTypes, std::nullopt, std::nullopt, kNow),
            (ClipVibe{"CLIP \u00b7 EMPTY", false}));
  // An empty clip reports neither page nor age, and 9999 seconds do not make it suspect.
  EXPECT_EQ(ClipVibe::read("", {"public.utf8-plain-text"}, "https://a.example", kNow - 9999, kNow),
            (ClipVibe{"CLIP \u00b7 EMPTY", false}));
}

TEST(ClipVibe, TheLinesOfItsExamples) {
  EXPECT_EQ(text_at("first line of the paste\nsecond\nthird", 5).line,
            "CLIP \u00b7 THIS MAC \u00b7 3 LINES \u00b7 JUST NOW \u00b7 \u201cfirst line of the paste\u201d");
  EXPECT_EQ(ClipVibe::read(std::nullopt, {"public.png", std::string(ClipVibe::remoteType)},
                           std::nullopt, kNow - 12 * 60, kNow),
            (ClipVibe{"CLIP \u00b7 REMOTE \u00b7 IMAGE \u00b7 12M AGO \u00b7 \u2318V \u2192 [image: \u2026]",
                      true}));
  std::string twelve = "# Heading";
  for (int i = 0; i < 11; ++i) twelve += "\nline";
  EXPECT_EQ(text_at(twelve, 10).line,
            "CLIP \u00b7 THIS MAC \u00b7 12 LINES \u00b7 JUST NOW \u00b7 \u2318V \u2192 DOCUMENT \u00b7 "
            "\u201c# Heading\u201d");
  std::string forty = "# Heading";
  for (int i = 0; i < 39; ++i) forty += "\nline";
  EXPECT_EQ(ClipVibe::read(forty, kNoTypes, "https://www.example.com/page", kNow - 2 * 3600, kNow)
                .line,
            "CLIP \u00b7 THIS MAC \u00b7 EXAMPLE.COM \u00b7 40 LINES \u00b7 2H AGO \u00b7 \u2318V \u2192 "
            "DOCUMENT \u00b7 \u201c# Heading\u201d");
}

TEST(ClipVibe, ImagesAndText) {
  // Text wins over an image type; the image is reported only when the text is empty or absent.
  EXPECT_EQ(text_at("words", 0, {"public.tiff"}).line,
            "CLIP \u00b7 THIS MAC \u00b7 1 LINE \u00b7 JUST NOW \u00b7 \u201cwords\u201d");
  EXPECT_EQ(text_at("", 0, {"com.compuserve.gif"}).line,
            "CLIP \u00b7 THIS MAC \u00b7 IMAGE \u00b7 JUST NOW \u00b7 \u2318V \u2192 [image: \u2026]");
}

TEST(ClipVibe, PreviewsAreCutAt60Characters) {
  const std::string sixty(60, 'a');
  EXPECT_EQ(text_at(sixty, 0).line,
            "CLIP \u00b7 THIS MAC \u00b7 1 LINE \u00b7 JUST NOW \u00b7 \u201c" + sixty + "\u201d");
  // 61 characters are one too many: 59 are kept and the ellipsis makes the sixtieth.
  EXPECT_EQ(text_at(sixty + "b", 0).line,
            "CLIP \u00b7 THIS MAC \u00b7 1 LINE \u00b7 JUST NOW \u00b7 \u201c" +
                std::string(59, 'a') + "\u2026\u201d");
  // Characters, not bytes; the first line of the trimmed text, not trimmed further.
  std::string accents;
  for (int i = 0; i < 61; ++i) accents += "e\u0301";
  const std::string line = text_at("\n\n  " + accents + "\nnext", 0).line;
  // Each accented letter is one character of three bytes, so 59 of them are the first 177 bytes.
  EXPECT_TRUE(line.ends_with("\u201c" + accents.substr(0, 59 * 3) + "\u2026\u201d")) << line;
  EXPECT_TRUE(text_at("\n abc \t\nnext", 0).line.ends_with("\u201cabc \t\u201d"));
  EXPECT_TRUE(text_at("a\r\nb", 0).line.ends_with("\u201ca\u201d"));
}

TEST(ClipVibe, Ages) {
  // Ages are rounded down, so 3599 seconds are 59 minutes, and 26 hours stay hours. The clip turns
  // suspect past 600 seconds, not at 600. A copy time in the future reads as just now, and a huge
  // age stops at the largest signed 64-bit number of hours.
  const struct {
    double age;
    std::string text;
    bool stale;
  } cases[] = {
      {-30, "JUST NOW", false},  {59.9, "JUST NOW", false}, {60, "1M AGO", false},
      {600, "10M AGO", false},   {600.5, "10M AGO", true},  {3599, "59M AGO", true},
      {3600, "1H AGO", true},    {26 * 3600 + 5, "26H AGO", true},
      {1e300, "9223372036854775807H AGO", true},
  };
  for (const auto& c : cases) {
    const ClipVibe v = text_at("x", c.age);
    EXPECT_EQ(v.line, "CLIP \u00b7 THIS MAC \u00b7 1 LINE \u00b7 " + c.text + " \u00b7 \u201cx\u201d")
        << c.age;
    EXPECT_EQ(v.suspect, c.stale) << c.age;
  }
  const ClipVibe before = ClipVibe::read("x", kNoTypes, std::nullopt, std::nullopt, kNow);
  EXPECT_EQ(before.line, "CLIP \u00b7 THIS MAC \u00b7 1 LINE \u00b7 BEFORE MOX STARTED \u00b7 \u201cx\u201d");
  EXPECT_TRUE(before.suspect);
  // A current time that is not a number gives no age, so the line is the same as for an unknown
  // copy time.
  EXPECT_EQ(ClipVibe::read("x", kNoTypes, std::nullopt, kNow, NAN).line, before.line);
}

TEST(ClipVibe, SecretsAreNeverShown) {
  // The concealed type hides even the line count, while text that only looks secret keeps its
  // count and the paste hint.
  EXPECT_EQ(text_at("plain words", 0, {std::string(SecretSniff::concealedType)}).line,
            "CLIP \u00b7 THIS MAC \u00b7 CONCEALED \u00b7 JUST NOW");
  std::string env = "OPENAI_API_KEY=abc123";
  for (int i = 0; i < 5; ++i) env += "\nOTHER=1";
  EXPECT_EQ(text_at(env, 0).line,
            "CLIP \u00b7 THIS MAC \u00b7 6 LINES \u00b7 JUST NOW \u00b7 \u2318V \u2192 DOCUMENT \u00b7 "
            "CONCEALED");
  EXPECT_EQ(text_at("  Ab3De5Gh7Jk9Mn2P  ", 0).line,
            "CLIP \u00b7 THIS MAC \u00b7 1 LINE \u00b7 JUST NOW \u00b7 CONCEALED");
  // A token past the cut of the preview still conceals the line.
  EXPECT_TRUE(text_at(std::string(70, 'w') + " sk-abcdefghijklmnop1234", 0).line.ends_with("CONCEALED"));
}

TEST(ClipVibe, SourcePages) {
  auto third_part = [](std::optional<std::string_view> source) {
    return ClipVibe::read("x", kNoTypes, source, kNow, kNow).line;
  };
  const std::string plain = "CLIP \u00b7 THIS MAC \u00b7 1 LINE \u00b7 JUST NOW \u00b7 \u201cx\u201d";
  EXPECT_EQ(third_part("https://www.news.example/a"),
            "CLIP \u00b7 THIS MAC \u00b7 NEWS.EXAMPLE \u00b7 1 LINE \u00b7 JUST NOW \u00b7 \u201cx\u201d");
  EXPECT_EQ(third_part("https://docs.example:8443/a"),
            "CLIP \u00b7 THIS MAC \u00b7 DOCS.EXAMPLE \u00b7 1 LINE \u00b7 JUST NOW \u00b7 \u201cx\u201d");
  EXPECT_EQ(third_part("not a url"), plain);
  EXPECT_EQ(third_part("/just/a/path"), plain);
  EXPECT_EQ(third_part(""), plain);
  EXPECT_EQ(third_part("http://%0a/x"), plain);  // a host that would break the line
}

TEST(ClipVibe, TextThatIsNotUtf8ShowsWellFormed) {
  // The literal is split because c and d are hex digits and would extend the escape before them.
  // The second line holds one bad byte: it counts as a line but is not shown.
  const ClipVibe v = text_at("ab\xff\xfe" "cd\n\xc3", 0);
  EXPECT_TRUE(ovix::utf8::is_valid(v.line));
  EXPECT_EQ(v.line, "CLIP \u00b7 THIS MAC \u00b7 2 LINES \u00b7 JUST NOW \u00b7 \u201cab\ufffd\ufffdcd\u201d");
}

}  // namespace
}  // namespace mox
