/*
 * Table-driven checks hold AbsoluteURI::parse to both sides of its contract, with texts it must
 * split into a scheme and an optional host, and texts it must refuse by returning nullopt.
 */
#include "core/comms/absolute_uri.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

TEST(AbsoluteURI, ReadsSchemeAndHost) {
  struct Case {
    const char* text;
    const char* scheme;
    std::optional<std::string> host;
  } cases[] = {
      {"HTTPS://Example.COM/a/b?c=d&e#f", "https", "Example.COM"},
      {"http://u:p@h.example:8080", "http", "h.example"},
      {"http://h.example:/x", "http", "h.example"},  // an empty port is allowed
      {"https://[2001:db8::1]:443/", "https", "[2001:db8::1]"},
      {"https://[v7.fe:80]/", "https", "[v7.fe:80]"},
      {"https:///path", "https", ""},
      {"mailto:a@b.example?subject=Hi%20there", "mailto", std::nullopt},
      {"tel:+15550100", "tel", std::nullopt},
      {"urn:isbn:0451450523", "urn", std::nullopt},
      {"a+b-c.d:", "a+b-c.d", std::nullopt},
      {"https://h.example/%41%7e", "https", "h.example"},
  };
  for (const Case& c : cases) {
    const auto uri = AbsoluteURI::parse(c.text);
    ASSERT_TRUE(uri) << c.text;
    // Comparing the whole value also checks that the text is kept as given: the scheme comes out
    // in lower case, while "Example.COM" keeps its capitals.
    EXPECT_EQ(*uri, (AbsoluteURI{c.text, c.scheme, c.host}));
  }
}

TEST(AbsoluteURI, RefusesWhatNoURIHolds) {
  for (const char* text : {"", "example.com", ":x", "1http://h/", "ht tp://h/", "//h.example/",
                           "https://h.example/a b", " https://h.example/", "https://h.example/\n",
                           "https://h.example/%zz", "https://h.example/%4", "https://h:8x/",
                           "https://h.example/#a#b", "https://a@b@c/", "https://[::1/",
                           "https://[::1]x/", "https://[zz]/", "https://h.example/caf\xC3\xA9",
                           "https://h.example/[1]", "https://h.exa\"mple/", "https://h/\\x"}) {
    EXPECT_EQ(AbsoluteURI::parse(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace mox
