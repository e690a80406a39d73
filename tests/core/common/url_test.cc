/*
 * Checks how URL::parse splits a text into parts and which characters it percent-encodes in the
 * absolute form, and how URL::file builds a file URL from a plain path.
 */
#include "core/common/url.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

TEST(URL, ReadsItsParts) {
  const auto u = URL::parse("https://user:pw@Example.COM:8443/a%20b/c?q=1&r=2#top");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "Example.COM");
  EXPECT_EQ(u->path, "/a%20b/c");
  EXPECT_EQ(u->decodedPath(), "/a b/c");
  EXPECT_EQ(u->query, "q=1&r=2");
  EXPECT_EQ(u->fragment, "top");

  // The brackets and the port are not part of the host.
  EXPECT_EQ(URL::parse("http://[2a00::1]:80/x")->host, "2a00::1");
  EXPECT_EQ(URL::parse("mailto:bob@example.com")->host, std::nullopt);
  EXPECT_EQ(URL::parse("mailto:bob@example.com")->path, "bob@example.com");
  EXPECT_EQ(URL::parse("example.com/x")->scheme, "");
  EXPECT_FALSE(URL::parse("example.com/x")->hasHost());
  // An empty host differs from the missing one of mailto:, yet hasHost() is false for both.
  EXPECT_EQ(URL::parse("http://")->host, "");
  EXPECT_FALSE(URL::parse("http://")->hasHost());
}

TEST(URL, EncodesWhatMayNotStandAndRefusesLittle) {
  EXPECT_EQ(URL::parse("http://x/a b\"<>{}|\\^`\u00e9")->absolute,
            "http://x/a%20b%22%3C%3E%7B%7D%7C%5C%5E%60%C3%A9");
  EXPECT_EQ(URL::parse("http://x/100%")->absolute, "http://x/100%25");
  // A percent sign stays only when two hex digits follow: %41 is kept, while the one in %zz
  // becomes %25.
  EXPECT_EQ(URL::parse("http://x/%41%zz")->absolute, "http://x/%41%25zz");
  EXPECT_EQ(URL::parse("http://x/#a#b")->absolute, "http://x/#a%23b");
  EXPECT_EQ(URL::parse("http://x/\xff")->absolute, "http://x/%FF");
  EXPECT_FALSE(URL::parse(""));
  EXPECT_FALSE(URL::parse("http://x:port/"));
  EXPECT_FALSE(URL::parse("http://[::1/"));
  // The same text, the same URL.
  EXPECT_EQ(*URL::parse("http://x/a"), *URL::parse("http://x/a"));
  EXPECT_NE(*URL::parse("http://x/a"), *URL::parse("http://x/b"));
}

TEST(URL, FileUrls) {
  // The argument is a plain path, so # and ? are encoded rather than starting a fragment or query,
  // and decodedPath() gives the path back unchanged.
  const URL f = URL::file("/home/u/my notes/a#1?.md");
  EXPECT_EQ(f.absolute, "file:///home/u/my%20notes/a%231%3F.md");
  EXPECT_TRUE(f.isFile());
  EXPECT_EQ(f.decodedPath(), "/home/u/my notes/a#1?.md");
  EXPECT_TRUE(URL::parse("FILE:///x")->isFile());
  EXPECT_FALSE(URL::parse("files:///x")->isFile());
}

}  // namespace
}  // namespace mox
