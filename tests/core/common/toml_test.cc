/*
 * Each parse test runs a document through TOML::parse and compares a one-line rendering of the
 * outcome with an expected string. parsed() picks the branch: a ConfigError becomes "error <line>:
 * <message>", while a table goes to show(), which walks it recursively. Accepted and refused
 * inputs can therefore sit side by side in one list of Case entries. The huge inputs and the last
 * tests go round that rendering where it would not help, and look directly at the parsed table, at
 * stripComment, at TOMLValue's accessors, equality and copying, and at ConfigError's text. No test
 * leaves state behind for another, so their order does not matter.
 */
#include "core/common/toml.h"

#include <charconv>
#include <cmath>

#include <gtest/gtest.h>

namespace mox {
namespace {

// A compact text of a value, so that expectations read as one line: strings quoted (with \n and
// \t shown), integers bare, doubles as d:<shortest text>, tables with their keys sorted.
std::string show(const TOMLValue& v) {
  // An accessor gives nothing when the value is of another kind, so each dereference below is
  // valid only under its own case label. A new kind needs its own case here, or it ends up as "?".
  switch (v.kind()) {
    case TOMLValue::Kind::string: {
      std::string out = "\"";
      const std::string_view text = *v.str();
      for (char c : text) {
        // Only newline and tab are made visible. Quotes and backslashes are copied as they are, so
        // the text a " # b shows as "a " # b" and the expectations must be written that way.
        if (c == '\n') {
          out += "\\n";
        } else if (c == '\t') {
          out += "\\t";
        } else {
          out.push_back(c);
        }
      }
      return out + "\"";
    }
    case TOMLValue::Kind::integer:
      return std::to_string(*v.integer());
    case TOMLValue::Kind::floating: {
      char buf[64];
      // Without a format argument, to_chars writes the shortest text that reads back as the same
      // double, which fits easily in 64 bytes, so the error code is not looked at. 3.0 comes out
      // as "3", and only the d: prefix tells it from the integer 3.
      const auto r = std::to_chars(buf, buf + sizeof buf, *v.number());
      return "d:" + std::string(buf, r.ptr);
    }
    case TOMLValue::Kind::boolean:
      return *v.boolean() ? "true" : "false";
    case TOMLValue::Kind::array: {
      std::string out = "[";
      // The text starts as the single character "[", so a length above 1 means that an element has
      // already been written and a separator is due. This holds even for an empty string, which
      // shows as two quotes.
      for (const auto& e : *v.arr()) out += (out.size() > 1 ? ", " : "") + show(e);
      return out + "]";
    }
    case TOMLValue::Kind::table: {
      std::string out = "{";
      // Nothing is sorted here: the order is the one in which the table iterates, and the
      // expectations rely on that being key order. Keys are written without quotes, so an empty
      // key holding 3 appears as "{: 3}".
      for (const auto& [k, e] : *v.tbl()) out += (out.size() > 1 ? ", " : "") + k + ": " + show(e);
      return out + "}";
    }
  }
  // Reached only if kind() returns a value outside the cases above; it also gives the function a
  // result on that path.
  return "?";
}

// The result holds either a ConfigError or a table. The table is wrapped in a TOMLValue so that
// show() can print the top level like any nested table; an empty document therefore reads as "{}".
std::string parsed(std::string_view text) {
  const TOML::Result result = TOML::parse(text);
  if (const auto* error = std::get_if<ConfigError>(&result)) {
    return "error " + std::to_string(error->line) + ": " + error->message;
  }
  return show(TOMLValue::table(std::get<TOMLTable>(result)));
}

// Both members are views that own nothing. That works because the entries are built from string
// literals, which live as long as the program; a temporary std::string put here would leave a
// dangling view. In the stripComment test, expected is the text that remains rather than a
// rendering.
struct Case {
  std::string_view text;
  std::string_view expected;
};

// The forms of the TOML 1.0 documentation that this reader accepts, with what it reads. Where it
// reads them in its own simpler way (dotted keys, \u escapes, hexadecimal numbers, repeated keys
// and tables), the expectation says so.
TEST(TOMLParse, FormsOfTheTomlDocumentationThatAreRead) {
  const Case cases[] = {
      {"# This is a full-line comment\nkey = \"value\"  # This is a comment at the end of a line\n"
       "another = \"# This is not a comment\"",
       R"({another: "# This is not a comment", key: "value"})"},
      {"key = \"value\"\nbare_key = \"value\"\nbare-key = \"value\"\n1234 = \"value\"",
       R"({1234: "value", bare-key: "value", bare_key: "value", key: "value"})"},
      {"\"127.0.0.1\" = \"value\"\n\"character encoding\" = \"value\"\n'key2' = \"value\"",
       R"({127.0.0.1: "value", character encoding: "value", key2: "value"})"},
      // Dots stay in the key: no nesting.
      {"physical.color = \"orange\"\nsite.\"google.com\" = true",
       R"({physical.color: "orange", site."google.com: true})"},
      {"str = \"I'm a string. \\\"You can quote me\\\". Name\\tJos\\u00E9\\nLocation\\tSF.\"",
       R"({str: "I'm a string. "You can quote me". Name\tJosu00E9\nLocation\tSF."})"},
      {"int1 = +99\nint2 = 42\nint3 = 0\nint4 = -17", "{int1: 99, int2: 42, int3: 0, int4: -17}"},
      {"hex1 = 0xDEADBEEF\nhex2 = 0xdeadbeef", "{hex1: d:3735928559, hex2: d:3735928559}"},
      {"flt1 = +1.0\nflt2 = 3.1415\nflt3 = -0.01\nflt4 = 5e+22\nflt5 = 1e06\nflt6 = -2E-2\n"
       "flt7 = 6.626e-34",
       "{flt1: d:1, flt2: d:3.1415, flt3: d:-0.01, flt4: d:5e+22, flt5: d:1e+06, flt6: d:-0.02, "
       "flt7: d:6.626e-34}"},
      {"sf1 = inf\nsf2 = +inf\nsf3 = -inf", "{sf1: d:inf, sf2: d:inf, sf3: d:-inf}"},
      {"bool1 = true\nbool2 = false", "{bool1: true, bool2: false}"},
      {"integers = [ 1, 2, 3 ]\ncolors = [ \"red\", \"yellow\", \"green\" ]\n"
       "nested_arrays_of_ints = [ [ 1, 2 ], [3, 4, 5] ]\n"
       "nested_mixed_array = [ [ 1, 2 ], [\"a\", \"b\", \"c\"] ]\n"
       "numbers = [ 0.1, 0.2, 0.5, 1, 2, 5 ]",
       R"({colors: ["red", "yellow", "green"], integers: [1, 2, 3], nested_arrays_of_ints: [[1, 2], [3, 4, 5]], nested_mixed_array: [[1, 2], ["a", "b", "c"]], numbers: [d:0.1, d:0.2, d:0.5, 1, 2, 5]})"},
      {"contributors = [\"Foo Bar <foo@example.com>\", { name = \"Baz Qux\", email = "
       "\"bazqux@example.com\", url = \"https://example.com/bazqux\" }]",
       R"({contributors: ["Foo Bar <foo@example.com>", {email: "bazqux@example.com", name: "Baz Qux", url: "https://example.com/bazqux"}]})"},
      {"integers3 = [\n  1,\n  2,\n]", "error 1: unterminated array"},
      {"[table-1]\nkey1 = \"some string\"\nkey2 = 123\n\n[table-2]\nkey1 = \"another string\"\n"
       "key2 = 456",
       R"({table-1: {key1: "some string", key2: 123}, table-2: {key1: "another string", key2: 456}})"},
      {"[ spaced ]\nk = 1", "{spaced: {k: 1}}"},
      {"name = { first = \"Tom\", last = \"Preston-Werner\" }\npoint = { x = 1, y = 2 }\n"
       "animal = { type.name = \"pug\" }",
       R"({animal: {type.name: "pug"}, name: {first: "Tom", last: "Preston-Werner"}, point: {x: 1, y: 2}})"},
      {"[[products]]\nname = \"Hammer\"\nsku = 738594937\n\n[[products]]  # empty table within the "
       "array\n\n[[products]]\nname = \"Nail\"\nsku = 284758393\n\ncolor = \"gray\"",
       R"({products: [{name: "Hammer", sku: 738594937}, {}, {color: "gray", name: "Nail", sku: 284758393}]})"},
      // Repeated keys and tables, which TOML forbids, are read: the last value wins, a table
      // opened again is extended.
      {"name = \"Tom\"\nname = \"Pradyun\"", R"({name: "Pradyun"})"},
      {"[fruit]\napple = \"red\"\n\n[fruit]\norange = \"orange\"",
       R"({fruit: {apple: "red", orange: "orange"}})"},
  };
  // All entries share this one assertion, so the input is streamed into the failure message to
  // show which entry failed. EXPECT rather than ASSERT lets the remaining entries run.
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

// The forms of the TOML 1.0 documentation that this reader refuses, each with its message.
TEST(TOMLParse, FormsOfTheTomlDocumentationThatAreRefused) {
  // Single quotes do not delimit a value, so such text is read as a bare word and quoted whole in
  // the message. Three double quotes are read as an empty string followed by a stray quote, which
  // gives "trailing characters" instead of a message about multi-line strings. The line in an
  // error is counted from 1 over the whole text, so a bad header after two good lines reports 3.
  const Case cases[] = {
      {"key = # INVALID", "error 1: missing value"},
      {"first = \"Tom\" last = \"Preston-Werner\" # INVALID",
       "error 1: trailing characters after value"},
      {"= \"no key name\"", "error 1: empty key"},
      {"\"\" = \"blank\"", "error 1: empty key"},
      {"int5 = 1_000", "error 1: unrecognised value '1_000'"},
      {"flt8 = 224_617.445_991_228", "error 1: unrecognised value '224_617.445_991_228'"},
      {"oct1 = 0o01234567", "error 1: unrecognised value '0o01234567'"},
      {"bin1 = 0b11010110", "error 1: unrecognised value '0b11010110'"},
      {"odt1 = 1979-05-27T07:32:00Z", "error 1: unrecognised value '1979-05-27T07:32:00Z'"},
      {"ld1 = 1979-05-27", "error 1: unrecognised value '1979-05-27'"},
      {"lt1 = 07:32:00", "error 1: unrecognised value '07:32:00'"},
      {"winpath = 'C:\\Users\\nodejs\\templates'",
       "error 1: unrecognised value ''C:\\Users\\nodejs\\templates''"},
      {"str1 = \"\"\"\nRoses are red\n\"\"\"", "error 1: trailing characters after value"},
      {"string_array = [ \"all\", 'strings', \"\"\"are the same\"\"\", '''type''' ]",
       "error 1: unrecognised value ''strings''"},
      {"[dog.\"tater.man\"]\ntype.name = \"pug\"",
       "error 1: unsupported table name 'dog.\"tater.man\"'"},
      {"[ j . \"k\" . 'l' ]", "error 1: unsupported table name 'j . \"k\" . 'l''"},
      {"[[fruits]]\nname = \"apple\"\n[[fruits.varieties]]\nname = \"red delicious\"",
       "error 3: unsupported table name 'fruits.varieties'"},
      {"[fruit]\napple = \"red\"\n[fruit.apple]", "error 3: unsupported table name 'fruit.apple'"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

// What the reader does with each of its own rules, and where it differs from TOML.
TEST(TOMLParse, RulesOfTheSubset) {
  // A bare value runs on to the next delimiter, so [1 2] fails as the single word '1 2', while
  // ["a" "b"] passes because the closing quote already ends the first string. A [[a]] header
  // replaces an earlier table or number but extends an existing array; a plain [a] over a number
  // or an array is refused. An empty key is an error on a line of its own yet accepted inside an
  // inline table. The vertical tab literal is split in two because \x would otherwise take the
  // following 1 as another hex digit.
  const Case cases[] = {
      {"", "{}"},
      {"# only\n\n   \n\t# comments", "{}"},
      {"top = 1\n[a]\nx = 1\ny = 2\n[b]\nz = 3", "{a: {x: 1, y: 2}, b: {z: 3}, top: 1}"},
      {"[[a]]\nx = 1\n[[a]]\nx = 2", "{a: [{x: 1}, {x: 2}]}"},
      {"a = 1\n[a]", "error 2: 'a' is both a table and a value"},
      {"[[a]]\n[a]", "error 2: 'a' is both a table and a value"},
      {"[a]\nx = 1\n[[a]]\ny = 2", "{a: [{y: 2}]}"},
      {"a = 1\n[[a]]", "{a: [{}]}"},
      {"a = [1]\n[[a]]\nk = 1", "{a: [1, {k: 1}]}"},
      {"[a.b]", "error 1: unsupported table name 'a.b'"},
      {"[[a.b]]", "error 1: unsupported table name 'a.b'"},
      {"[ ]", "error 1: unsupported table name ''"},
      {"[[ ]]", "error 1: unsupported table name ''"},
      {"[\"a\"]\nk = 1", R"({"a": {k: 1}})"},
      {"[a", "error 1: unterminated [table]"},
      {"[[a]", "error 1: unterminated [[table]]"},
      {"[[a] ]", "error 1: unterminated [[table]]"},
      {"x = 1\nx = 2", "{x: 2}"},
      {"key = \"a # b\"", R"({key: "a # b"})"},
      {"key = \"a \\\" # b\"", R"({key: "a " # b"})"},
      {"key = 'a # b'", "error 1: unrecognised value ''a'"},
      {"key = \"tab\\there\"", "{key: \"tab\\there\"}"},
      {"key = \"x\\qy\"", R"({key: "xqy"})"},
      {"key = \"back\\\\slash \\r\"", R"({key: "back\slash r"})"},
      {"key = \"unterminated", "error 1: unterminated string"},
      {"key = \"ends in a backslash\\", "error 1: unterminated string"},
      {"key = [1, 2, ]", "{key: [1, 2]}"},
      {"key = [\"a\" \"b\"]", R"({key: ["a", "b"]})"},
      {"key = [1 2]", "error 1: unrecognised value '1 2'"},
      {"key = [", "error 1: unterminated array"},
      {"key = [,]", "error 1: unrecognised value ''"},
      {"key = [[], [[]]]", "{key: [[], [[]]]}"},
      {"key = { a = 1, b = \"x\" }", R"({key: {a: 1, b: "x"}})"},
      {"key = { a = \"x\" b = \"y\" }", R"({key: {a: "x", b: "y"}})"},
      {"key = { a = 1 b = 2 }", "error 1: unrecognised value '1 b = 2'"},
      {"key = { a = }", "error 1: unrecognised value ''"},
      {"key = { a = ", "error 1: missing value"},
      {"key = { a", "error 1: expected = in inline table"},
      {"key = { a }", "error 1: expected = in inline table"},
      {"key = {", "error 1: unterminated inline table"},
      {"key = { \"q\" = 1, 'r' = 2, = 3, a = 4, a = 5 }", "{key: {: 3, a: 5, q: 1, r: 2}}"},
      {"key = { t = { u = [1, {v = true}] } }", "{key: {t: {u: [1, {v: true}]}}}"},
      {"key = 1, 2", "error 1: trailing characters after value"},
      {"key = 1979-05-27", "error 1: unrecognised value '1979-05-27'"},
      {"key = +5", "{key: 5}"},
      {"key = 007", "{key: 7}"},
      {"key = -0", "{key: 0}"},
      {"key = 1e3\nk2 = 1.0\nk3 = .5\nk4 = 5.", "{k2: d:1, k3: d:0.5, k4: d:5, key: d:1000}"},
      {"key = inf\nk2 = INFINITY\nk3 = 0x1p3", "{k2: d:inf, k3: d:8, key: d:inf}"},
      {"key = 0x10", "{key: d:16}"},
      {"key = 9223372036854775807\nk2 = -9223372036854775808",
       "{k2: -9223372036854775808, key: 9223372036854775807}"},
      {"key = 9223372036854775808", "{key: d:9223372036854775808}"},
      {"key = TRUE", "error 1: unrecognised value 'TRUE'"},
      {"key = tru", "error 1: unrecognised value 'tru'"},
      {"key = 1e", "error 1: unrecognised value '1e'"},
      {"key = \x0B" "1", "error 1: unrecognised value '\x0B" "1'"},
      {"key =", "error 1: missing value"},
      {"key =   \t", "error 1: missing value"},
      {"= 1", "error 1: empty key"},
      {"\"\" = 1", "error 1: empty key"},
      {"plain words", "error 1: expected key = value"},
      {"a.b = 1\n\" spaced \" = 2", "{ spaced : 2, a.b: 1}"},
      {"a = \"=\" = 1", "error 1: trailing characters after value"},
      {"a=1", "{a: 1}"},
      {"\t a \t = \t 1 \t # note", "{a: 1}"},
      // Line numbers count blank and comment lines.
      {"# one\n\n[a]\n\nx = 1\n\n# seven\nbroken", "error 8: expected key = value"},
      // A carriage return is not whitespace: it stays at the end of its line.
      {"[a]\r\nk = 1\r\n", "error 1: unterminated [table]"},
      {"k = 1\r\n", "error 1: unrecognised value '1\r'"},
      {"k = \"v\"\r\n", "error 1: trailing characters after value"},
      // Whitespace for trimming includes the space separators; a blank is a space or a tab only.
      {"\u3000k = 1\u3000", "{k: 1}"},
      {"k =\u00A01", "{k: 1}"},
      {"k = [\u00A01]", "{k: [1]}"},
      {"k = \"x\"\u00A0,", "error 1: trailing characters after value"},
  };
  // The integer limits are those of 64 bits: 9223372036854775807 stays an integer, and one more
  // falls back to a double. That double is exactly 2 to the 63rd, so its shortest text still shows
  // all 19 digits.
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

// Punctuation followed by a combining mark is one character with it, and so no punctuation.
TEST(TOMLParse, CharactersAreGraphemeClusters) {
  // A mark joins the character before it, even across syntax. After a closing quote it leaves the
  // string open, and after # it keeps the comment from starting. It also changes escapes: in \n
  // followed by U+0301 the escaped character is no longer a plain n, so no newline results and the
  // n stays with its mark.
  const Case cases[] = {
      {"k = \"e\u0301\"", "{k: \"e\u0301\"}"},
      {"k = \"\u0301x\"", "error 1: unrecognised value '\"\u0301x\"'"},
      {"k = \"x\"\u0301", "error 1: unterminated string"},
      {"[a]\u0301", "error 1: unterminated [table]"},
      {"[\u0301a]", "error 1: expected key = value"},
      {"k = 1 #\u0301 note", "error 1: unrecognised value '1 #\u0301 note'"},
      {"k =\u0301 1", "error 1: expected key = value"},
      {"k = \"\\\"\u0301\"", "{k: \"\"\u0301\"}"},
      {"k = \"\\n\u0301\"", "{k: \"n\u0301\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

TEST(TOMLParse, TextThatIsNotUtf8IsRefusedAtItsLine) {
  // The byte FF never occurs in UTF-8. The valid first line is not returned on its own: one bad
  // byte refuses the whole document.
  EXPECT_EQ(parsed("a = 1\nb = \"\xFF\"\nc = 3"), "error 2: not UTF-8 text");
  // C3 opens a two-byte sequence that the text ends before completing. It stands in a comment, so
  // the check covers text that would be cut away anyway.
  EXPECT_EQ(parsed("a = 1 # \xC3"), "error 1: not UTF-8 text");
}

// Inputs far beyond any configuration file are read in bounded memory and stack, or refused with
// a message; none crashes.
TEST(TOMLParse, HugeAndDeepInputs) {
  // The brackets are never closed either, so the expected message also shows that the depth limit
  // is met before the end of the line. Without a limit, a reader that recursed once per bracket
  // could run out of stack.
  const std::string deep_array = "k = " + std::string(100'000, '[');
  EXPECT_EQ(parsed(deep_array), "error 1: arrays and inline tables nest more than 128 deep");
  std::string deep_table = "k = ";
  // Each round opens one more inline table as the value of the last, so 200 rounds pass the limit
  // of 128 just as brackets do.
  for (int i = 0; i < 200; ++i) deep_table += "{a = ";
  EXPECT_EQ(parsed(deep_table), "error 1: arrays and inline tables nest more than 128 deep");
  // Exactly 128 levels, the deepest nesting still accepted. std::get throws if the result is an
  // error, so a limit set one lower would fail the test here.
  const std::string nested = "k = " + std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(std::get<TOMLTable>(TOML::parse(nested)).size(), 1u);

  // One long line, with combining marks spread through it so the character walk cannot take the
  // ASCII path everywhere.
  std::string long_text;
  // Every seventh word, 5,715 of the 40,000, carries two marks on its e. At 6 bytes for those and
  // 5 for the others, the line holds about 205,000 bytes.
  for (int i = 0; i < 40'000; ++i) long_text += i % 7 == 0 ? "e\u0301\u0302 " : "word ";
  const auto long_line = TOML::parse("k = \"" + long_text + "\"");
  // The string must come back byte for byte: marks are neither dropped nor merged with their
  // letter.
  EXPECT_EQ(std::get<TOMLTable>(long_line).at("k").str(), long_text);

  std::string many_lines;
  // Each header appends a fresh table to the array p, so the count below also shows that no entry
  // was merged with the one before, although all use the same key.
  for (int i = 0; i < 10'000; ++i) many_lines += "[[p]]\nlogin = \"user" + std::to_string(i) + "\"\n";
  const auto many = TOML::parse(many_lines);
  EXPECT_EQ(std::get<TOMLTable>(many).at("p").arr()->size(), 10'000u);
}

TEST(TOMLStripComment, KeepsWhatIsInsideDoubleQuotes) {
  // The blank before the # stays, as trimming is not part of this step. A backslash counts only
  // inside a string: there it keeps \" from closing it, while outside, \" still opens a string and
  // \# is still cut. A string left open protects everything up to the end.
  const Case cases[] = {
      {"a = 1 # note", "a = 1 "},
      {"# all", ""},
      {"a = \"# kept\" # cut", "a = \"# kept\" "},
      {"a = \"\\\" # kept\" # cut", "a = \"\\\" # kept\" "},
      {"a = 'x # y'", "a = 'x "},
      {"a = \\\"# cut", "a = \\\"# cut"},
      {"a = \\# cut", "a = \\"},
      {"no comment", "no comment"},
      {"\"unterminated # kept", "\"unterminated # kept"},
  };
  for (const auto& c : cases) EXPECT_EQ(TOML::stripComment(c.text), c.expected) << c.text;
}

TEST(TOMLValue, AccessorsGiveNothingForOtherCases) {
  const TOMLValue s = TOMLValue::string("x");
  const TOMLValue i = TOMLValue::integer(3);
  const TOMLValue d = TOMLValue::floating(3.0);
  EXPECT_EQ(s.str(), "x");
  EXPECT_FALSE(s.integer());
  EXPECT_EQ(i.integer(), 3);
  // number() widens an integer, but integer() does not narrow a double, even a whole one such as
  // 3.0.
  EXPECT_EQ(i.number(), 3.0);
  EXPECT_FALSE(d.integer());
  EXPECT_EQ(d.number(), 3.0);
  EXPECT_FALSE(i.boolean());
  // Comparing with false proves that a value is present, since an empty result would not equal
  // false. The EXPECT_FALSE just before tests for absence instead.
  EXPECT_EQ(TOMLValue::boolean(false).boolean(), false);
  EXPECT_EQ(i.arr(), nullptr);
  EXPECT_EQ(i.tbl(), nullptr);

  const TOMLValue mixed = TOMLValue::array({TOMLValue::string("a"), TOMLValue::integer(1)});
  // One element that is not a string makes the whole result empty; the strings are not picked out.
  EXPECT_FALSE(mixed.strArray());
  // An empty array gives an empty list, which is distinct from no result, because it has no
  // element that fails to be a string.
  EXPECT_EQ(TOMLValue::array({}).strArray(), std::vector<std::string>{});
  EXPECT_EQ(TOMLValue::array({TOMLValue::string("a"), TOMLValue::string("b")}).strArray(),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(s.strArray());
}

TEST(TOMLValue, EqualityIsByCaseAndPayload) {
  // The kinds differ, so the values do, although number() gives 3.0 for both.
  EXPECT_NE(TOMLValue::integer(3), TOMLValue::floating(3.0));
  EXPECT_EQ(TOMLValue::floating(3.0), TOMLValue::floating(3.0));
  // NaN is unequal to itself under floating-point rules, and equality here passes that on. A value
  // holding NaN therefore cannot be checked by comparing it with its copy.
  EXPECT_NE(TOMLValue::floating(NAN), TOMLValue::floating(NAN));
  EXPECT_NE(TOMLValue::string("1"), TOMLValue::integer(1));
  const TOMLValue a = TOMLValue::table({{"k", TOMLValue::array({TOMLValue::integer(1)})}});
  TOMLValue b = a;  // a deep copy
  EXPECT_EQ(a, b);
  // The change goes through b's own nested array: b becomes {k: [1, 2]} while a keeps {k: [1]}. A
  // shared array would show up in both.
  b.tbl()->at("k").arr()->push_back(TOMLValue::integer(2));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.tbl()->at("k").arr()->size(), 1u);
  // Assigning a part of a value to the value itself.
  b = b.tbl()->at("k");
  EXPECT_EQ(show(b), "[1, 2]");
  // The right side refers into the array that b is about to give up, so the assignment must secure
  // the element before the old array is destroyed.
  b = (*b.arr())[1];
  EXPECT_EQ(b, TOMLValue::integer(2));
}

TEST(ConfigError, Description) {
  EXPECT_EQ((ConfigError{4, "empty key"}).description(), "mox.toml:4: empty key");
  // Only a positive line is printed; zero and negative numbers leave it out, for errors that
  // belong to no line.
  EXPECT_EQ((ConfigError{0, "no file"}).description(), "mox.toml: no file");
  EXPECT_EQ((ConfigError{-1, "no file"}).description(), "mox.toml: no file");
  // The extra parentheses are needed because the preprocessor would take the comma inside the
  // braces as a separator between macro arguments.
  EXPECT_EQ((ConfigError{1, "x"}), (ConfigError{1, "x"}));
  EXPECT_NE((ConfigError{1, "x"}), (ConfigError{2, "x"}));
}

}  // namespace
}  // namespace mox
