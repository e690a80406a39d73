/*
 * Checks the JSON text that write and write_pretty produce in the two styles kHolder and kLibrary.
 * Most tests go through w, which unwraps the optional result so that a case can compare plain
 * strings; the tests of invalid UTF-8 and of the pretty form look at the optional itself. Where
 * the library's own dump can serve as a model, the expected text is computed from it, and some
 * results are parsed back to show that the value survived.
 */
#include "base/json_writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace ovix::json {
namespace {

using nlohmann::json;

// A failed write is recorded here and then yields a marker text, so the caller's comparison fails
// as well but the remaining cases still run; value() would throw and end the test.
std::string w(const json& v, const Style& s = kHolder) {
  auto out = write(v, s);
  EXPECT_TRUE(out.has_value());
  return out.value_or("<failed>");
}

TEST(JsonWriter, EscapesExactlyTheTable) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string(1, '\0'), R"("\u0000")"},
      {"\x1f", R"("\u001f")"},
      {"\x0b", R"("\u000b")"},
      {"\x1b[0m", R"("\u001b[0m")"},
      {"\x7f", "\"\x7f\""},
      {"a/b", R"("a/b")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},  // line separator passes raw
  };
  // The input converts to a JSON string value, so the expected text includes the quotes.
  for (const auto& c : cases) EXPECT_EQ(w(c.in), c.out) << c.in;
}

// Plain text is copied a run at a time: a byte that needs an escape, or starts a UTF-8 sequence,
// ends a run wherever it stands, and the writer agrees with the JSON library's own.
TEST(JsonWriter, EscapesInLongTextAtEveryOffset) {
  const std::string specials[] = {"\"", "\\", "/", "\n", std::string(1, '\0'), "\x1f", "\x7f",
                                  " ", "\xC3\xA9", "\xF0\x9F\x98\x80"};
  for (const std::string& special : specials) {
    // Offsets 0 to 16 put the special text at every position of an 8- or 16-byte block and just
    // past its end, whatever width a writer scans by.
    for (std::size_t offset = 0; offset < 17; ++offset) {
      std::string text(offset, 'a');
      // After the first special come 15 plain bytes, then two specials side by side: the last one
      // has an empty run before it and nothing after it.
      text += special + "bcdefghijklmnop" + special + special;
      const std::string library = [&] {
        std::string out = json(text).dump();
        // dump leaves a slash bare, so kLibrary's text is made by putting a backslash before each
        // one. After the insertion `at` is on the backslash, and a step of 2 passes the slash too;
        // a step of 1 would find the same slash again without end.
        for (std::size_t at = 0; (at = out.find('/', at)) != std::string::npos; at += 2) {
          out.insert(at, "\\");
        }
        return out;
      }();
      EXPECT_EQ(w(text, kHolder), json(text).dump()) << offset;
      EXPECT_EQ(w(text, kLibrary), library) << offset;
    }
  }
}

TEST(JsonWriter, SolidusIsAFlag) {
  EXPECT_EQ(w("a/b", kHolder), R"("a/b")");
  EXPECT_EQ(w("a/b", kLibrary), R"("a\/b")");
}

TEST(JsonWriter, KeysSortByBytesAtEveryLevel) {
  json v = json::object();
  v["b"] = 1;
  // As bytes, Z is 0x5A, _ is 0x5F and z is 0x7A, which gives the order Z, _, z; an order that
  // ignores case would differ.
  v["a"] = json::object({{"z", 1}, {"_", 2}, {"Z", 3}});
  // The two names share "session"; the next byte decides, and _ (0x5F) comes before s (0x73).
  v["session_id"] = 1;
  v["sessions_root"] = 2;
  v["\xC3\xA9"] = 0;  // above every ASCII key
  // A raw string does not read \x escapes, so the bytes of the last key stand in an ordinary
  // literal between two raw ones.
  EXPECT_EQ(w(v), R"({"a":{"Z":3,"_":2,"z":1},"b":1,"session_id":1,"sessions_root":2,")"
                  "\xC3\xA9"
                  R"(":0})");
}

TEST(JsonWriter, CompactContainers) {
  EXPECT_EQ(w(json::object()), "{}");
  EXPECT_EQ(w(json::array()), "[]");
  EXPECT_EQ(w(json::array({1, "x", nullptr, true, false, json::array()})), R"([1,"x",null,true,false,[]])");
}

TEST(JsonWriter, IntegersAreExact) {
  // This value fits neither int64 nor the 53 bits a double holds exactly, so a detour through
  // either would change the digits.
  EXPECT_EQ(w(json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(w(json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(w(json(0)), "0");
  EXPECT_EQ(w(json(-1)), "-1");
}

TEST(JsonWriter, FloatsShortestRoundTrip) {
  // The styles part only where the shortest digits have neither a point nor an exponent: kHolder
  // adds ".0" to 5, kLibrary does not, and 1e+21 is the same in both.
  struct Case {
    double in;
    std::string holder;
    std::string library;
  } cases[] = {
      {0.1, "0.1", "0.1"},
      {5.0, "5.0", "5"},
      {-0.0, "-0.0", "-0"},
      {1.5, "1.5", "1.5"},
      {1700000000.123, "1700000000.123", "1700000000.123"},
      {1e21, "1e+21", "1e+21"},
      {5e-324, "5e-324", "5e-324"},
      {std::numeric_limits<double>::infinity(), "null", "null"},
      {-std::numeric_limits<double>::infinity(), "null", "null"},
      {std::nan(""), "null", "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(w(json(c.in), kHolder), c.holder);
    EXPECT_EQ(w(json(c.in), kLibrary), c.library);
    // Infinities and NaN become null, which cannot be read back as a number. For -0.0 this
    // comparison also accepts 0.0, so only the text checks above hold its sign.
    if (std::isfinite(c.in)) {
      EXPECT_EQ(json::parse(w(json(c.in))).get<double>(), c.in);
    }
  }
}

TEST(JsonWriter, InvalidUtf8HasNoText) {
  // One bad string, whether the whole value, a key or a later array element, leaves no text at all
  // rather than a part of it.
  EXPECT_FALSE(write(json("\xFF")).has_value());
  EXPECT_FALSE(write(json::object({{"\xC3", 1}})).has_value());
  EXPECT_FALSE(write(json::array({"ok", "\xED\xA0\x80"})).has_value());  // a surrogate
}

TEST(JsonWriter, PrettyForm) {
  // The keys are out of order on purpose, and the empty containers must stay on one line. 2.0 is
  // written as 2 and reads back as an integer, which the library still compares equal by value.
  const json v = json::parse(R"({"b":{"x/y":[1,{"k":2.0}],"e":{},"a":[]},"a":"s"})");
  EXPECT_EQ(write_pretty(v, kLibrary).value_or("<failed>"),
            "{\n"
            "  \"a\" : \"s\",\n"
            "  \"b\" : {\n"
            "    \"a\" : [],\n"
            "    \"e\" : {},\n"
            "    \"x\\/y\" : [\n"
            "      1,\n"
            "      {\n"
            "        \"k\" : 2\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
  // The same value: only white space was added.
  EXPECT_EQ(json::parse(*write_pretty(v, kLibrary)), v);
  EXPECT_EQ(write_pretty(json(5)), "5");
  EXPECT_FALSE(write_pretty(json::object({{"k", {"\xFF"}}})).has_value());
}

}  // namespace
}  // namespace ovix::json
