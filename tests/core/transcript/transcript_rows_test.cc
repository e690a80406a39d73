#include "core/transcript/transcript_rows.h"

#include <gtest/gtest.h>

namespace mox::AgentStream {
namespace {

using Json = nlohmann::json;

std::vector<std::int64_t> numbers(std::string_view text) {
  std::vector<std::int64_t> out;
  for (const Row& r : rows(text)) out.push_back(r.n);
  return out;
}

TEST(TranscriptRows, NumbersCountNonEmptyLines) {
  EXPECT_EQ(numbers("{\"a\":1}\n\n{\"b\":2}\n"), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(numbers("{\"a\":1}\nnot json\n[1]\n{\"b\":2}"), (std::vector<std::int64_t>{1, 4}));
  EXPECT_EQ(numbers(""), std::vector<std::int64_t>{});
  EXPECT_EQ(numbers("\n\n\n"), std::vector<std::int64_t>{});
  // A CR before the line feed is JSON white space; bytes that are not UTF-8 make no row but count.
  EXPECT_EQ(numbers("{\"a\":1}\r\n\"\xFF\"\n{\"s\":\"\xC3\xA9\"}"), (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(rows("{\"a\":1}")[0], (Row{1, Json{{"a", 1}}}));
}

TEST(TranscriptRows, LinesWithCarriageReturns) {
  auto pieces = [](std::string_view text, CrLf crlf) {
    std::vector<std::string> out;
    forEachLine(text, [&](std::string_view l) { out.emplace_back(l); }, crlf);
    return out;
  };
  EXPECT_EQ(pieces("a\r\nb\n\nc", CrLf::splits), (std::vector<std::string>{"a\r", "b", "c"}));
  EXPECT_EQ(pieces("a\r\nb\n\nc", CrLf::joins), (std::vector<std::string>{"a\r\nb", "c"}));
  EXPECT_EQ(pieces("\r\n\n", CrLf::joins), (std::vector<std::string>{"\r\n"}));
  EXPECT_EQ(pieces("a\rb\n", CrLf::joins), (std::vector<std::string>{"a\rb"}));
}

TEST(TranscriptRows, StampsNeedAFraction) {
  EXPECT_DOUBLE_EQ(*stampTime("2025-06-01T10:20:30.123Z"), 1748773230.123);
  EXPECT_EQ(stampTime("2025-06-01T10:20:30Z"), std::nullopt);
  EXPECT_EQ(stampTime("yesterday"), std::nullopt);
  EXPECT_EQ(rowTime(Json{{"timestamp", 5}}), std::nullopt);
  EXPECT_EQ(rowTime(Json::array()), std::nullopt);
}

}  // namespace
}  // namespace mox::AgentStream
