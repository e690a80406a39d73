#include "core/vendors/agy_usage.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "base/files.h"
#include "temp_dir.h"
#include "vendor_times.h"

namespace mox {
namespace {

using VendorUsage::AgyAsk;
using VendorUsage::Meter;
using namespace test_times;

TEST(AgyPath, TriesTheCandidatesInOrder) {
  std::vector<std::string> asked;
  EXPECT_EQ(VendorUsage::agyPath("/Users/a",
                                 [&](const std::string& p) {
                                   asked.push_back(p);
                                   return false;
                                 }),
            std::nullopt);
  EXPECT_EQ(asked, (std::vector<std::string>{"/Users/a/.local/bin/agy", "/opt/homebrew/bin/agy",
                                             "/usr/local/bin/agy"}));
  EXPECT_EQ(VendorUsage::agyPath("/h", [](const std::string& p) { return p == "/opt/homebrew/bin/agy"; }),
            "/opt/homebrew/bin/agy");
}

Meter meter(std::string name, double percent, std::optional<double> resets = std::nullopt) {
  return Meter{std::move(name), percent, resets, false};
}

std::string answer(const std::string& groups, const std::string& extra = "") {
  return R"({)" + extra + R"("command":{"data":{"groups":)" + groups + "}}}";
}

std::optional<std::vector<Meter>> one_bucket(const std::string& group, const std::string& bucket) {
  return VendorUsage::agy(answer(R"([{"name":")" + group + R"(","buckets":[)" + bucket + "]}]"));
}

TEST(AgyUsage, ShapeOfTheAnswer) {
  EXPECT_EQ(VendorUsage::agy("nope"), std::nullopt);
  EXPECT_EQ(VendorUsage::agy(R"({"command":{"data":{"groups":{}}}})"), std::nullopt);
  EXPECT_EQ(VendorUsage::agy(R"({"command":{"data":{"groups":[1]}}})"), std::nullopt);
  EXPECT_EQ(VendorUsage::agy(R"({"command":{"groups":[]}})"), std::nullopt);
  EXPECT_EQ(VendorUsage::agy(answer("[]")), std::vector<Meter>{});
  EXPECT_EQ(VendorUsage::agy(answer(R"([{"name":"x","buckets":3},{"buckets":[{"window":"5h","remaining_fraction":0.5}]}])")),
            (std::vector<Meter>{{"5H", 50, std::nullopt, false}}));
}

TEST(AgyUsage, Buckets) {
  const double reset = at("2026-01-02T03:04:05Z");
  const struct {
    const char* group;
    const char* bucket;
    std::optional<Meter> meter;  // nothing: the bucket is skipped
  } cases[] = {
      {"Gemini Models", R"({"window":"5h","remaining_fraction":1})", meter("5H", 0)},
      {"Claude Models", R"({"window":"5h","remaining_fraction":1})", std::nullopt},
      {"Claude Models", R"({"window":"5h","remaining_fraction":0.25})", meter("5H \u00B7 CLAUDE", 75)},
      {"Claude", R"({"window":"weekly","remainingFraction":"0.3333333333333333"})",
       meter("WEEK \u00B7 CLAUDE", 66.7)},
      {"Other", R"({"window":"Weekly","remaining_fraction":0.00049})", meter("WEEK \u00B7 OTHER", 100)},
      {"gemini", R"({"window":"daily","remaining_fraction":1.5})", meter("DAILY", 0)},
      {"Other", R"({"remaining_fraction":1.5})", std::nullopt},
      {"", R"({"remaining_fraction":0.5})", meter("LIMIT", 50)},
      {"Other", R"({"remaining_amount":0,"remaining_fraction":0.9})", meter("LIMIT \u00B7 OTHER", 100)},
      {"Other", R"({"remainingAmount":3,"reset_time":"2026-01-02T03:04:05Z"})",
       meter("LIMIT \u00B7 OTHER", 100, reset)},
      {"Other", R"({"remaining_amount":3})", std::nullopt},
      {"Other", R"({"remaining_fraction":"half","remainingFraction":0.5})", meter("LIMIT \u00B7 OTHER", 50)},
      {"Other", R"({"disabled":true,"remaining_fraction":0.5})", std::nullopt},
      {"Other", R"({"disabled":false,"remaining_fraction":0.5,"resetTime":"2026-01-02T03:04:05.250Z"})",
       meter("LIMIT \u00B7 OTHER", 50, reset + 0.25)},
      {"Other", R"({"remaining_fraction":0.5,"reset_time":"1970-01-01T00:00:00Z"})",
       meter("LIMIT \u00B7 OTHER", 50)},
      {"Other", R"({"remaining_fraction":0.5,"reset_time":"soon"})", meter("LIMIT \u00B7 OTHER", 50)},
      {"Other", R"({"remaining_fraction":true})", std::nullopt},  // 1: nothing used
  };
  for (const auto& c : cases) {
    const auto meters = one_bucket(c.group, c.bucket);
    ASSERT_TRUE(meters) << c.bucket;
    EXPECT_EQ(*meters, c.meter ? std::vector<Meter>{*c.meter} : std::vector<Meter>{})
        << c.group << " " << c.bucket;
  }
}

TEST(AgyClassify, Outcomes) {
  const std::string good = answer(R"([{"name":"Gemini","buckets":[{"window":"5h","remaining_fraction":0.5}]}])",
                                  R"("status":"SUCCESS",)");
  const std::vector<Meter> meters{meter("5H", 50)};
  const std::string long_line(300, 'e');
  const struct {
    int32_t code;
    std::string out, err;
    AgyAsk ask;
  } cases[] = {
      {0, good, "", AgyAsk::okWith(meters)},
      {0, answer("[]"), "login needed", AgyAsk::okWith({})},  // no status: read
      {0, answer("[]", R"("status":"FAILED",)"), "Unauthorized", AgyAsk::authProblem()},
      {0, answer("[]", R"("status":"success",)"), "", AgyAsk::errorWith("exit 0")},
      {15, "", "something else", AgyAsk::transportProblem()},
      {15, "", "please LOGIN", AgyAsk::authProblem()},
      {15, "partial", "", AgyAsk::errorWith("exit 15")},
      {1, "", "dial tcp: lookup example: no such host", AgyAsk::transportProblem()},
      {1, "", "EOF", AgyAsk::transportProblem()},
      {1, "HTTP 401", "", AgyAsk::authProblem()},
      {1, "E401", "", AgyAsk::errorWith("exit 1")},
      {2, "", "\n  \n\t padded line \n", AgyAsk::errorWith("padded line")},
      {2, "", "\r\n\u2028 first \u0085second", AgyAsk::errorWith("first")},
      {3, "", "", AgyAsk::errorWith("exit 3")},
      {-1, "", " \n", AgyAsk::errorWith("exit -1")},
      {1, "", long_line + "\nnext", AgyAsk::errorWith(std::string(120, 'e'))},
      {1, "", "bad \xff byte", AgyAsk::errorWith("bad \uFFFD byte")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VendorUsage::agyClassify(c.code, c.out, c.err), c.ask) << c.code << " " << c.err;
  }
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

ino_t inode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

TEST(AgyBrowserGuard, CreatesAndRepairsItsShims) {
  ovix::test::TempDir tmp;
  const std::string dir = tmp.path() + "/a/b/shims";
  ASSERT_EQ(VendorUsage::agyBrowserGuard(dir), dir);
  for (const char* name : {"/open", "/xdg-open"}) {
    EXPECT_EQ(ovix::files::read_all(dir + name), VendorUsage::agyGuardScript);
    EXPECT_EQ(mode_of(dir + name), 0755u);
  }
  // Run again: nothing is rewritten.
  const ino_t open_inode = inode_of(dir + "/open");
  ASSERT_EQ(VendorUsage::agyBrowserGuard(dir), dir);
  EXPECT_EQ(inode_of(dir + "/open"), open_inode);
  // A shim with other contents is replaced; a right one that is not executable gets its mode.
  std::ofstream(dir + "/open") << "#!/bin/sh\nexec firefox \"$@\"\n";
  ASSERT_EQ(::chmod((dir + "/xdg-open").c_str(), 0644), 0);
  const ino_t xdg_inode = inode_of(dir + "/xdg-open");
  ASSERT_EQ(VendorUsage::agyBrowserGuard(dir), dir);
  EXPECT_EQ(ovix::files::read_all(dir + "/open"), VendorUsage::agyGuardScript);
  EXPECT_EQ(mode_of(dir + "/xdg-open"), 0755u);
  EXPECT_EQ(inode_of(dir + "/xdg-open"), xdg_inode);
  // A file where the folder should be: nothing.
  std::ofstream(tmp.path() + "/file") << "x";
  EXPECT_EQ(VendorUsage::agyBrowserGuard(tmp.path() + "/file"), std::nullopt);
}

}  // namespace
}  // namespace mox
