#include "core/text/url_card.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "card_reference.h"

namespace mox {
namespace URLCard {
void PrintTo(const Fields& f, std::ostream* os) {
  *os << "{title \"" << f.title << "\", description \"" << f.description << "\", site \""
      << f.site << "\", image \"" << f.image << "\"}";
}
}  // namespace URLCard

namespace {

using URLCard::Fields;

TEST(URLCard, FirstUrl) {
  const struct {
    std::string text;
    std::optional<std::string> url;
  } cases[] = {
      {"see [https://example.com/x]].", "https://example.com/x"},
      {"HTTPS://EXAMPLE.COM is loud", "HTTPS://EXAMPLE.COM"},
      {"<http://a.example/p?q=1>'", "http://a.example/p?q=1"},
      {"first http://a.example then https://b.example", "http://a.example"},
      {"http://abc", std::nullopt},           // 10 characters
      {"http://abcd", "http://abcd"},         // 11
      {"http://a.b/" + std::string(1989, 'x'), "http://a.b/" + std::string(1989, 'x')},  // 2000
      {"http://a.b/" + std::string(1990, 'x'), std::nullopt},
      {"ftp://example.com/file", std::nullopt},
      {"no link at all", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(URLCard::firstURL(c.text), c.url) << c.text;
}

TEST(URLCard, ParseReadsMetaTagsAndTheTitle) {
  const struct {
    std::string page;
    Fields fields;
  } cases[] = {
      {R"(<title>Element</title><meta property="og:title" content="Meta">)", {"Meta", "", "", ""}},
      {R"(<meta property="og:title" content="One"><meta property="og:title" content="Two">)",
       {"One", "", "", ""}},
      {R"(<META PROPERTY="OG:Title" CONTENT="Loud">)", {"Loud", "", "", ""}},
      {"<title>\n  Spread   over\n\tlines  </title>", {"Spread over lines", "", "", ""}},
      {R"(<meta name='twitter:title' content='Single quoted'>)", {"Single quoted", "", "", ""}},
      {R"(<meta name=description content=unquoted><title>T</title>)", {"T", "", "", ""}},
      {R"(<meta name="description" content="Plain"><meta name="twitter:description" content="Tw">)",
       {"", "Tw", "", ""}},
      {R"(<meta property="og:site_name" content="Site &amp; Co"><meta property="og:image:url" content=" 	/a.png 	">)",
       {"", "", "Site & Co", "/a.png"}},
      {R"(<meta property="og:image" content="https://x/i.png"><meta name="twitter:image" content="t.png">)",
       {"", "", "", "https://x/i.png"}},
      {R"(<metadata name="og:title" content="Not a meta tag"><title>Real</title>)",
       {"Real", "", "", ""}},
      {R"(<meta content="Value first" property="og:title">)", {"Value first", "", "", ""}},
      {R"(<meta property = 'og:title' content = "Spaced">)", {"Spaced", "", "", ""}},
      {R"(<meta property="og:title" content="">)", {"", "", "", ""}},
      {"<title>A &lt;b&gt; &#65;&#x42;</title>", {"A <b> AB", "", "", ""}},
      {"<TITLE lang=en>Upper</TITLE>", {"Upper", "", "", ""}},
      {"<title>Never closed", {"", "", "", ""}},
      {"", {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(URLCard::parse(c.page), c.fields) << c.page;
    EXPECT_EQ(card_reference::parse(c.page), c.fields) << "reference: " << c.page;
  }
}

TEST(URLCard, FieldsAreCutToTheirLengths) {
  const std::string words = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "word ";
    return s;
  }();
  const Fields f = URLCard::parse("<meta property=\"og:title\" content=\"" + words +
                                  "\"><meta name=\"description\" content=\"" + words +
                                  "\"><meta property=\"og:site_name\" content=\"" + words + "\">");
  EXPECT_EQ(f.title, words.substr(0, 200));
  EXPECT_EQ(f.description, words.substr(0, 300));
  EXPECT_EQ(f.site, words.substr(0, 60));
}

TEST(URLCard, OnlyTheFirstHalfMegacharacterOfAPageIsRead) {
  const std::string filler(524288 - 10, ' ');
  EXPECT_EQ(URLCard::parse(filler + "<title>Late</title>").title, "");
  EXPECT_EQ(URLCard::parse(std::string(524288 - 30, ' ') + "<title>Early</title>").title, "Early");
}

TEST(URLCard, HostilePagesTakeOnePass) {
  std::string titles;
  for (int i = 0; i < 73000; ++i) titles += "<title>";
  EXPECT_EQ(URLCard::parse(titles).title, "");
  const Fields closed = URLCard::parse(titles + "x</title>");
  EXPECT_EQ(closed.title.size(), 200u);
  EXPECT_TRUE(closed.title.starts_with("<title><title>"));

  std::string metas;
  for (int i = 0; i < 100000; ++i) metas += "<meta name=a content=\"";
  EXPECT_EQ(URLCard::parse(metas), Fields{});
  // A content value whose quote never closes, followed by many more candidates.
  std::string tag = "<meta name=og:title content=\"";
  for (int i = 0; i < 100000; ++i) tag += "content=";
  EXPECT_EQ(URLCard::parse(tag + ">"), Fields{});
}

// Pages stitched from pieces that the hand-written scanning has to get right: case, quotes,
// white space, boundaries, unclosed tags, references, and bytes that are not UTF-8.
TEST(URLCard, ParseAgreesWithThePatternsOnStitchedPages) {
  const std::vector<std::string> pieces = {
      "<meta", "<META", "<meta ", "<metax", "<meta\t", "<meta\u0301", "<meta\u00e9", ">", " ",
      "\n", "property", "PROPERTY", "name", "Name", "=", " = ", "\"", "'", "og:title",
      "og:description", "description", "og:site_name", "og:image", "twitter:image",
      "content", "CONTENT", "content=\"A b\"", "content='c d'", "<title", "<TITLE", "</title>",
      "</TITLE>", "&amp;", "&lt;", "&#65;", "&#x4E2D;", "&#xD800;", "&#1F;", "&", "#", "x",
      "\xff", "\xc3", "\u00e9", "\u3000", "\v", "\u0085", "\u200d", "-", ":", ".", "_"};
  std::mt19937 rng(35);
  for (int round = 0; round < 4000; ++round) {
    std::string page;
    const int n = 1 + static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) page += pieces[rng() % pieces.size()];
    ASSERT_EQ(URLCard::parse(page), card_reference::parse(page)) << page;
    ASSERT_EQ(URLCard::unescape(page), card_reference::unescape(page)) << page;
  }
}

TEST(URLCard, Unescape) {
  EXPECT_EQ(URLCard::unescape("&#65;&#x42;"), "AB");
  EXPECT_EQ(URLCard::unescape("&#1F; &#xD800; &#x110000; &#99999999999;"),
            "&#1F; &#xD800; &#x110000; &#99999999999;");
  EXPECT_EQ(URLCard::unescape("&amp;quot;"), "\"");
  EXPECT_EQ(URLCard::unescape("&amp;lt;"), "<");
  EXPECT_EQ(URLCard::unescape("a&nbsp;b &apos;c&#39; &#x27;"), "a b 'c' '");
  EXPECT_EQ(URLCard::unescape("&#X41; &#x; &#;"), "&#X41; &#x; &#;");
  EXPECT_EQ(URLCard::unescape("&#x1F600;"), "\U0001F600");
  EXPECT_EQ(URLCard::unescape("&#&#66;"), "&#B");
}

TEST(URLCard, ImageExt) {
  EXPECT_EQ(URLCard::imageExt(std::string("\x89PNG\r\n\x1a\n....", 12)), "png");
  EXPECT_EQ(URLCard::imageExt("\xff\xd8\xff\xe0"), "jpg");
  EXPECT_EQ(URLCard::imageExt("GIF89a and anything"), "gif");
  EXPECT_EQ(URLCard::imageExt("GIF87a"), "gif");
  EXPECT_EQ(URLCard::imageExt("RIFF\x01\x02\x03\x04WEBPVP8 "), "webp");
  EXPECT_EQ(URLCard::imageExt("RIFF\x01\x02\x03\x04WEB"), std::nullopt);
  EXPECT_EQ(URLCard::imageExt("RIFF"), std::nullopt);
  EXPECT_EQ(URLCard::imageExt(""), std::nullopt);
  EXPECT_EQ(URLCard::imageExt("<html>"), std::nullopt);
}

TEST(URLCard, IsPublic) {
  const struct {
    std::string host;
    bool public_;
  } cases[] = {
      {"1.2.3.4", true},          {"100.128.0.1", true},       {"172.32.0.1", true},
      {"8.8.8.8", true},          {"10.1.2.3", false},         {"100.64.0.1", false},
      {"127.0.0.1", false},       {"169.254.1.1", false},      {"172.31.0.1", false},
      {"192.0.2.5", false},       {"192.168.1.1", false},      {"198.18.0.1", false},
      {"198.51.100.7", false},    {"203.0.113.9", false},      {"224.0.0.1", false},
      {"255.255.255.255", false}, {"0.0.0.0", false},          {"example.com", false},
      // Forms that other readers take for an address, and this one does not.
      {"8.8.8.8.attacker.example", false}, {"0x7f.1", false}, {"127.1", false},
      {"0x08080808", false},      {"134744072", false},        {"010.8.8.8", false},
      {"1.2.3.4.", false},        {".1.2.3.4", false},         {"1..2.3.4", false},
      {" 1.2.3.4", false},        {"1.2.3.4 ", false},         {"1.2.3.256", false},
      {"", false},
      // IPv6.
      {"::ffff:1.2.3.4", true},   {"::ffff:192.168.1.1", false}, {"::ffff:7f00:1", false},
      {"fe80::1%en0", false},     {"2001:db8::1", false},      {"2a00::1", true},
      {"2a00::1%en0", true},      {"fc00::1", false},          {"fd12::1", false},
      {"ff02::1", false},         {"::", false},               {"::1", false},
      {"::127.0.0.1", false},     {"[2a00::1]", false},        {"2a00::1::1", false},
      {"2606:4700::1111", true},
  };
  for (const auto& c : cases) EXPECT_EQ(URLCard::isPublic(c.host), c.public_) << c.host;
  EXPECT_FALSE(URLCard::isPublicV6("1.2.3.4"));
  EXPECT_TRUE(URLCard::isPublicV6("2a00::1"));
}

TEST(URLCard, VideoServiceRequests) {
  EXPECT_EQ(URLCard::youtubeOEmbed("https://example.com/watch?v=1"), std::nullopt);
  EXPECT_EQ(URLCard::youtubeOEmbed("not a link"), std::nullopt);
  const auto request = URLCard::youtubeOEmbed("https://youtu.be/abc?t=1");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->absolute,
            "https://www.youtube.com/oembed?format=json&url=https%3A%2F%2Fyoutu%2Ebe%2Fabc%3Ft%3D1");
  EXPECT_TRUE(URLCard::youtubeOEmbed("https://WWW.YOUTUBE.COM/watch?v=x"));
  EXPECT_TRUE(URLCard::youtubeOEmbed("https://music.youtube.com/watch?v=x"));
  const URLCard::VideoService other{{"video.example"}, "api.video.example"};
  EXPECT_EQ(URLCard::youtubeOEmbed("http://video.example/v/1", other)->absolute,
            "https://api.video.example/oembed?format=json&url=http%3A%2F%2Fvideo%2Eexample%2Fv%2F1");
  EXPECT_FALSE(URLCard::youtubeOEmbed("https://youtu.be/abc", other));
}

TEST(URLCard, CardsAsJson) {
  const URLCard::Card card{"https://a.example/p", "a.example", "T", "D \"q\"", "S",
                           "/i.png"};
  const auto json = URLCard::encode(card);
  ASSERT_TRUE(json);
  EXPECT_EQ(*json,
            R"({"description":"D \"q\"","host":"a.example","image":"\/i.png","site":"S",)"
            R"("title":"T","url":"https:\/\/a.example\/p"})");
  EXPECT_EQ(URLCard::decode(*json), card);
  EXPECT_EQ(URLCard::decode(R"({"url":"u","host":"h","title":"t","description":"d","site":"s"})"),
            std::nullopt);
  EXPECT_EQ(URLCard::decode(
                R"({"url":"u","host":"h","title":"t","description":"d","site":"s","image":1})"),
            std::nullopt);
  EXPECT_EQ(URLCard::decode("[]"), std::nullopt);
  EXPECT_FALSE(URLCard::encode(URLCard::Card{"\xff", "", "", "", "", ""}));
}

}  // namespace
}  // namespace mox
