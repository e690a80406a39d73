/*
 * Checks how provider output is read, from single JSON values up to whole replies. The value
 * readers accept some loose forms and give nothing for the rest, and versioned, failureWords and
 * status build on the same tolerance. A reply that cannot be used becomes a ParseError or a short
 * text for the user, so the exact wording is tested too.
 */
#include "core/comms/mail_replies.h"

#include <limits>

#include <gtest/gtest.h>

namespace mox::MailCards {
namespace {

using nlohmann::json;

// Reads one value through a reader: "absent" stands for a missing key.
template <typename Read>
auto read_value(Read read, const char* text) {
  // A missing key reaches the reader as a null pointer, which is not the same as a JSON null. In
  // the other case the value is local to this function, so a reader's result must not point into
  // it.
  if (std::string_view(text) == "absent") return read(nullptr);
  const json v = json::parse(text);
  return read(&v);
}

TEST(MailValues, Integer) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Fractions are cut towards zero, so -2.7 gives -2, and numbers beyond 64 bits are held at the
  // nearest limit. Text is stricter: an optional sign and digits, with no spaces or decimal point,
  // and a value that does not fit gives nothing.
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"42", 42},           {"\"42\"", 42},     {"\"+7\"", 7},         {"\"-7\"", -7},
      {"\" 42\"", {}},      {"\"4.0\"", {}},    {"\"\"", {}},          {"\"-\"", {}},
      {"4.0", 4},           {"-2.7", -2},       {"3.9", 3},            {"true", {}},
      {"null", {}},         {"[1]", {}},        {"absent", {}},
      {"1e300", kMax},      {"-1e300", kMin},   {"18446744073709551615", kMax},
      {"\"99999999999999999999\"", {}},  // text must fit in 64 bits
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(read_value(integer, text), want) << text;
  }
}

TEST(MailValues, NumberAndText) {
  EXPECT_EQ(read_value(num, "7"), 7.0);
  EXPECT_EQ(read_value(num, "-0.5"), -0.5);
  // Unlike integer, num does not read numbers written as text.
  EXPECT_EQ(read_value(num, "\"1.5\""), std::nullopt);
  EXPECT_EQ(read_value(num, "false"), std::nullopt);

  EXPECT_EQ(read_value(str, "\"  two words \\n\""), "two words");
  EXPECT_EQ(read_value(str, "\" \\n\\t \""), std::nullopt);
  EXPECT_EQ(read_value(str, "5"), std::nullopt);

  // A cursor is kept exactly as sent, spaces and emptiness included, where str would trim it or
  // drop it. A number is turned into its text.
  EXPECT_EQ(read_value(cursor, "\"\""), "");
  EXPECT_EQ(read_value(cursor, "\" c \""), " c ");
  EXPECT_EQ(read_value(cursor, "40"), "40");
  EXPECT_EQ(read_value(cursor, "\"x\""), "x");
  EXPECT_EQ(read_value(cursor, "{}"), std::nullopt);
}

TEST(MailReplies, VersionCheck) {
  EXPECT_TRUE(versioned(R"({"v":2})").ok());
  EXPECT_TRUE(versioned(R"({"v":"3"})").ok());
  // The huge number is held at the 64-bit limit, which is still at least 2.
  EXPECT_TRUE(versioned(R"({"v":1e300})").ok());
  const std::pair<const char*, ParseError> refused[] = {
      {R"({"v":1})", ParseError::wrongVersion(1)},
      {R"({"v":1.9})", ParseError::wrongVersion(1)},
      {R"({})", ParseError::wrongVersion(std::nullopt)},
      {R"({"v":true})", ParseError::wrongVersion(std::nullopt)},
      {R"([])", ParseError::notJSON()},
      {"not json", ParseError::notJSON()},
      {"", ParseError::notJSON()},
      {R"({"v":3} trailing)", ParseError::notJSON()},
  };
  for (const auto& [bytes, error] : refused) EXPECT_EQ(versioned(bytes).error(), error) << bytes;

  EXPECT_EQ(ParseError::wrongVersion(1).description(), "provider speaks v1, Mox needs v2 or later");
  EXPECT_EQ(ParseError::wrongVersion(std::nullopt).description(),
            "provider speaks v?, Mox needs v2 or later");
  EXPECT_EQ(ParseError::missing("cards").description(), "provider output is missing cards");
  EXPECT_EQ(ParseError::notJSON().description(), "provider output is not a JSON object");
}

TEST(MailReplies, FailureWordsAndText) {
  EXPECT_EQ(failureWords(R"({"reason":"offline"})"), "offline");
  EXPECT_EQ(failureWords(R"({"error":"  "})"), std::nullopt);
  EXPECT_EQ(failureWords(R"({"error":" x ","reason":"y"})"), "x: y");
  EXPECT_EQ(failureWords(R"(["error"])"), std::nullopt);

  // Error words in the output win over the exit status, even when that is 0. Without them a known
  // status gives its meaning, and others give "exit" with the number. Output that is not JSON is
  // ignored here.
  const std::tuple<int32_t, const char*, const char*> cases[] = {
      {3, "", "refused"},
      {2, "", "bad input"},
      {4, "garbage", "no such card"},
      {5, "", "provider not ready"},
      {0, "", "ok"},
      {1, "", "exit 1"},
      {-2, "", "exit -2"},
      {9, "", "exit 9"},
      {127, "", "provider not found"},
      {0, R"({"error":"quota"})", "quota"},
      {3, R"({"error":"auth","reason":"token expired"})", "auth: token expired"},
  };
  for (const auto& [code, bytes, want] : cases) EXPECT_EQ(failure(code, bytes), want) << code;
}

TEST(MailReplies, Status) {
  // The total is accepted as text, unknown capabilities are kept, and lanes use the provider's own
  // words, so "bills" offers statements.
  const auto full = status(
      R"({"ready":true,"total":"12","capabilities":["cards","v2:seen","x:other"],"lanes":["people","bills"],"reason":" fine "})");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full.value(), (Status{true, 12, {"cards", "v2:seen", "x:other"}, {"people", "bills"}, "fine"}));
  EXPECT_TRUE(full.value().offers(Lane::people));
  EXPECT_TRUE(full.value().offers(Lane::statements));
  EXPECT_FALSE(full.value().offers(Lane::codes));
  EXPECT_TRUE(full.value().can(Verb{Verb::Kind::seen}));
  EXPECT_FALSE(full.value().can(Verb{Verb::Kind::snooze, Snooze::monday}));

  // An error without "ready" is a status that is not ready, with its words as the reason.
  EXPECT_EQ(status(R"({"error":"auth"})").value(), (Status{false, 0, {}, {}, "auth"}));
  // A blank error still counts as a status that is not ready, but leaves no reason.
  EXPECT_EQ(status(R"({"error":" "})").value(), (Status{}));
  EXPECT_TRUE(status(R"({"error":"auth","ready":true})").value().ready);
  // Only a JSON true or false will do for "ready"; text and numbers are treated as if the key were
  // missing.
  EXPECT_EQ(status(R"({"ready":"yes"})").error(), ParseError::missing("ready"));
  EXPECT_EQ(status(R"({"ready":1})").error(), ParseError::missing("ready"));
  EXPECT_EQ(status(R"({})").error().description(), "provider output is missing ready");
  EXPECT_EQ(status("[]").error(), ParseError::notJSON());

  // One entry that is not text empties the whole capability list, and a lanes value that is not a
  // list is read as empty. Neither makes the status itself fail.
  const Status mixed = status(R"({"ready":false,"capabilities":["cards",7],"lanes":"people"})").value();
  EXPECT_TRUE(mixed.capabilities.empty());
  EXPECT_TRUE(mixed.lanes.empty());
  const Status snooze = status(R"({"ready":true,"capabilities":["v2:act:snooze"]})").value();
  // One capability covers every snooze length.
  for (Snooze s : allSnoozes) EXPECT_TRUE(snooze.can(Verb{Verb::Kind::snooze, s}));
}

}  // namespace
}  // namespace mox::MailCards
