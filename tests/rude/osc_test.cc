/*
 * Feeds terminal output to the scanner that picks out bells and OSC strings, and checks the
 * signals that come back. The tests enter at three depths: osc_scan takes raw bytes and keeps its
 * state in an OscScanner between reads, read_osc takes the body of one string, and read_mark takes
 * the JSON text that follows "7475;". Most scanner cases go through scan(), which repeats the
 * bytes under many read boundaries and demands equal signals. Mark cases start from gate() or a
 * similar valid object and change a key or two, so a drop points at the rule that was broken.
 */
#include "rude/osc.h"

#include <limits>

#include <gtest/gtest.h>

namespace ovix {

// Readable failure messages for the signals.
static void PrintTo(const OscBell&, std::ostream* os) { *os << "bell"; }
// The text goes through PrintToString because it may hold tabs, carriage returns or other control
// bytes, which would garble a failure message if written raw.
static void PrintTo(const OscNotification& n, std::ostream* os) {
  *os << "notification(" << n.number << ", " << testing::PrintToString(n.text) << ")";
}
static void PrintTo(const OscOther& o, std::ostream* os) { *os << "other(" << o.number << ")"; }
static void PrintTo(const SessionMark& m, std::ostream* os) { *os << "mark " << m.object.dump(); }
// The tool is optional, so a drop prints as "dropped(schema)" or "dropped(schema, deploy)"; the
// two compare as different signals.
static void PrintTo(const DroppedMark& d, std::ostream* os) {
  *os << "dropped(" << d.reason << (d.tool ? ", " + *d.tool : "") << ")";
}

namespace {

using nlohmann::json;
using namespace std::string_literals;
using Signals = std::vector<OscSignal>;

// Kept as its own string because a hex escape in a literal swallows any hex digits after it:
// "\x1b" directly followed by a b or a 7 would be read as one longer escape.
const std::string kEsc = "\x1b";
const std::string kBel = "\x07";
// This terminator is two bytes, so a read can end between them. The scanner must then hold the ESC
// until the next byte tells whether the string has ended or was cut short.
const std::string kSt = "\x1b\\";

// The end need not be a terminator: an empty one leaves the string open, and ESC with another
// byte, such as "[", cuts it short.
std::string osc(const std::string& body, const std::string& end = kBel) {
  return kEsc + "]" + body + end;
}

// One scanner serves all the pieces, so its state has to survive from read to read. The cuts are
// offsets in ascending order: {2} on five bytes gives the reads [0,2) and [2,5). A cut below the
// one before it would make the unsigned length wrap and feed bytes twice.
Signals scan_pieces(const std::string& bytes, const std::vector<std::size_t>& cuts) {
  OscScanner scanner;
  Signals out;
  std::size_t from = 0;
  auto take = [&](std::size_t to) {
    for (auto& s : osc_scan(scanner, std::string_view(bytes).substr(from, to - from))) {
      out.push_back(std::move(s));
    }
    from = to;
  };
  for (std::size_t cut : cuts) take(cut);
  // The rest after the last cut; with no cuts this is the whole input in one read.
  take(bytes.size());
  return out;
}

// The signals of `bytes` read whole, after checking that every split into two reads, and a read
// per byte, gives the same: the scanner must not care where reads end.
Signals scan(const std::string& bytes) {
  const Signals whole = scan_pieces(bytes, {});
  // Both ends are included, so the first and last rounds contain an empty read, which must neither
  // yield a signal nor disturb the state. The cost is quadratic in the input's length.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    EXPECT_EQ(scan_pieces(bytes, {cut}), whole) << "split at " << cut;
  }
  // Cuts at 1 to size - 1 leave one byte per read: three bytes get the cuts 1 and 2, and the
  // closing read in scan_pieces takes the third.
  std::vector<std::size_t> every;
  for (std::size_t i = 1; i < bytes.size(); ++i) every.push_back(i);
  EXPECT_EQ(scan_pieces(bytes, every), whole) << "a byte per read";
  return whole;
}

// A gate that passes as it stands. It has no expires_in, so the reader adds one, and its tool is
// the one schema() expects by default.
json gate(std::string id = "m-abcd1234") {
  return {{"v", 1}, {"id", id}, {"kind", "gate"}, {"tool", "deploy"},
          {"title", "Ship it?"}, {"severity", "warn"}};
}

std::string mark_string(const json& mark) { return osc("7475;" + mark.dump()); }

// A string yields its signal when BEL or ST ends it. CAN drops it at once, so in 9;a CAN b BEL the
// closing BEL falls outside any string and rings. Another escape cuts it short: an ordinary string
// then vanishes, but one that has got as far as "7475;" is reported as a dropped mark. That is why
// "747" cut short yields nothing while "7475;{" yields "parse".
TEST(OscScan, StateMachine) {
  struct Case {
    const char* name;
    std::string bytes;
    Signals signals;
  } cases[] = {
      {"plain text", "hello\r\nworld", {}},
      {"bell", "a" + kBel + "b" + kBel, {OscBell{}, OscBell{}}},
      {"csi is not a string", kEsc + "[31mred" + kEsc + "[0m", {}},
      {"ST outside a string", kSt, {}},
      // A control right after ESC is carried out and the escape goes on.
      {"ESC then BEL rings", kEsc + kBel, {OscBell{}}},
      {"ESC, a control, then ] opens", kEsc + "\r]9;x" + kBel, {OscNotification{9, "x"}}},
      {"bell inside a CSI rings", kEsc + "[1" + kBel + "m", {OscBell{}}},
      {"BEL ending another string is no bell", kEsc + "P$qm" + kBel + kEsc + "_G" + kBel, {}},
      {"CAN cancels a string", osc("9;a\x18" "b"), {OscBell{}}},
      {"mark cancelled by SUB", osc("7475;{\x1a"), {DroppedMark{"parse", std::nullopt}, OscBell{}}},
      {"BEL ending a string is no bell",
       kBel + osc("0;t") + kBel, {OscBell{}, OscOther{0}, OscBell{}}},
      {"ESC ESC ] still opens", kEsc + kEsc + "]0;t" + kBel, {OscOther{0}}},
      {"ended by ST", osc("9;done", kSt), {OscNotification{9, "done"}}},
      {"cut short, not a mark", osc("0;title", kEsc + "[") + kBel, {OscBell{}}},
      {"cut short before five bytes", osc("747", kEsc + "x"), {}},
      {"cut short by ESC ] opens anew", osc("0;a", kEsc + "]9;b" + kBel),
       {OscNotification{9, "b"}}},
      {"cut short by ESC ESC", osc("0;a", kEsc + kEsc + "]0;b" + kBel), {OscOther{0}}},
      {"mark cut short by ESC [", osc("7475;{\"v\":1", kEsc + "[") + "x",
       {DroppedMark{"parse", std::nullopt}}},
      {"mark cut short by ESC ]", osc("7475;{", kEsc + "]0;t" + kBel),
       {DroppedMark{"parse", std::nullopt}, OscOther{0}}},
      {"string bytes pass through controls", osc("9;a\tb\rc"), {OscNotification{9, "a\tb\rc"}}},
      {"unfinished string yields nothing yet", osc("9;pending", ""), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan(c.bytes), c.signals);
  }
}

// The scanner reads output in blocks; an escape must mean the same wherever it falls in one.
TEST(OscScan, EscapesAtEveryOffset) {
  // The lead of n plain bytes pushes the escapes along one byte at a time, so they begin at
  // offsets 0 to 199 of a single read.
  for (std::size_t n = 0; n < 200; ++n) {
    const std::string lead(n, 'a');
    // The first BEL comes while ESC ( still waits for its last byte, so it rings and the b
    // completes the escape; the second BEL rings as plain output.
    EXPECT_EQ(scan_pieces(lead + kEsc + "(" + kBel + "b" + kBel, {}),
              (Signals{OscBell{}, OscBell{}}))
        << n;
    EXPECT_EQ(scan_pieces(lead + kEsc + "[" + kBel, {}), (Signals{OscBell{}})) << n;
    EXPECT_EQ(scan_pieces(lead + kEsc + kEsc + "]0;t" + kBel, {}), (Signals{OscOther{0}})) << n;
    // The lead stands before the string and inside it, so its start and its end move at different
    // speeds: ESC is at offset n and the closing BEL at 2n + 4. The BEL after that is outside and
    // must ring.
    EXPECT_EQ(scan_pieces(lead + osc("9;" + lead) + kBel, {}),
              (Signals{OscNotification{9, lead}, OscBell{}}))
        << n;
  }
}

// The number is a signed 64-bit integer with an optional single sign and leading zeros; whatever
// does not fit or is not wholly digits becomes -1. A mark needs the exact prefix "7475;", so
// "+7475;{}" and "07475;{}" have the right number but are OscOther. For 777 only what follows
// "notify;" is text. A byte that is not UTF-8 in a notification is replaced by U+FFFD.
TEST(ReadOsc, ByNumber) {
  // The two ends of the range are accepted and one step beyond either gives -1, so overflow must
  // be detected rather than wrapped or clamped.
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::string body;
    std::optional<OscSignal> signal;
  } cases[] = {
      {"9;hello", OscNotification{9, "hello"}},
      {"9", OscNotification{9, ""}},
      {"9;4;1;50", OscOther{9}},
      {"9;4", OscNotification{9, "4"}},
      {"99", OscNotification{99, ""}},
      {"99;", OscNotification{99, ""}},
      {"99;a;b", OscNotification{99, "a;b"}},
      {"777;notify;Title;Body", OscNotification{777, "Title;Body"}},
      {"777;notify;", OscNotification{777, ""}},
      {"777;focus", OscOther{777}},
      {"777", OscOther{777}},
      {"0;title", OscOther{0}},
      {";x", OscOther{-1}},
      {"", OscOther{-1}},
      {"+", OscOther{-1}},
      {"-", OscOther{-1}},
      {"+9;x", OscNotification{9, "x"}},
      {"-5;x", OscOther{-5}},
      {"+-5", OscOther{-1}},
      {"--5", OscOther{-1}},
      {" 9;x", OscOther{-1}},
      {"9x;y", OscOther{-1}},
      {"0x10", OscOther{-1}},
      {"009;x", OscNotification{9, "x"}},
      {"9223372036854775807", OscOther{kMax}},
      {"9223372036854775808", OscOther{-1}},
      {"-9223372036854775808", OscOther{kMin}},
      {"-9223372036854775809", OscOther{-1}},
      {"99999999999999999999999", OscOther{-1}},
      {"9;caf\xC3\xA9 \xff!", OscNotification{9, "caf\xC3\xA9 \xEF\xBF\xBD!"}},
      {"\xff;x", OscOther{-1}},
      {"+7475;{}", OscOther{7475}},
      {"07475;{}", OscOther{7475}},
      {"7475", OscOther{7475}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_osc(c.body, false), c.signal) << testing::PrintToString(c.body);
  }
  // True says that bytes of the string were lost. A notification is then discarded rather than
  // shown in part, while a mark is still reported, as "too long", even though the "{}" that is
  // left is short and parses.
  EXPECT_EQ(read_osc("9;lost tail", true), std::nullopt);
  EXPECT_EQ(read_osc("7475;{}", true), (OscSignal{DroppedMark{"too long", std::nullopt}}));
}

TEST(OscScan, NonMarkBufferCap) {
  // The cap counts the number and its semicolon too, hence the two bytes taken off: this body is
  // exactly kOscBufferCap long.
  const std::string fits = "9;" + std::string(kOscBufferCap - 2, 'n');
  EXPECT_EQ(scan(osc(fits)), (Signals{OscNotification{9, fits.substr(2)}}));
  // One byte more overflows: the string yields nothing, and the next one is read normally.
  const std::string over = osc(fits + "n") + osc("0;x");
  EXPECT_EQ(scan_pieces(over, {}), (Signals{OscOther{0}}));
  // The overflow has to be remembered across reads, or a later piece would be taken for a string
  // that fits.
  EXPECT_EQ(scan_pieces(over, {100, 4000, 4099, 4101}), (Signals{OscOther{0}}));
  // A string that goes on and on yields nothing, ended or not, and the next one is read.
  OscScanner scanner;
  EXPECT_TRUE(osc_scan(scanner, kEsc + "]" + std::string(1 << 20, 'z')).empty());
  // The string from the read before is still open: the z belongs to it and the BEL ends it, giving
  // neither a notification nor a bell.
  EXPECT_EQ(osc_scan(scanner, "z" + kBel + osc("0;x")), (Signals{OscOther{0}}));
}

// A gate mark whose JSON text is exactly `size` bytes, padded with whitespace after the object.
std::string mark_of_size(std::size_t size) {
  // The size must be at least the length of the dumped gate, since the unsigned subtraction below
  // would wrap otherwise. Whitespace after the object is valid JSON, so the padding changes the
  // length and nothing else.
  std::string text = gate().dump();
  text.append(size - text.size(), ' ');
  return text;
}

// The limit counts the JSON text alone, without "7475;": 3500 bytes pass and 3501 do not.
TEST(OscScan, MarkLengthLimit) {
  const std::string at_limit = mark_of_size(3500);
  const std::string past_limit = mark_of_size(3501);
  const Signals read = scan(osc("7475;" + at_limit));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<SessionMark>(read[0]));
  const Signals too_long{DroppedMark{"too long", std::nullopt}};
  EXPECT_EQ(scan(osc("7475;" + past_limit)), too_long);
  EXPECT_EQ(scan(osc("7475;" + past_limit, kSt)), too_long);
  // Cut short after overflowing: still "too long", not "parse".
  EXPECT_EQ(scan(osc("7475;" + past_limit, kEsc + "[")), too_long);
  // The JSON here is complete and within the limit, yet the mark was never properly ended, so it
  // is dropped as "parse" instead of being accepted.
  EXPECT_EQ(scan(osc("7475;" + at_limit, kEsc + "[")),
            (Signals{DroppedMark{"parse", std::nullopt}}));
}

TEST(OscScan, MarkAmidOutputAndSplitAnywhere) {
  const std::string bytes =
      "$ build" + kBel + mark_string(gate()) + "\r\n" + osc("9;built", kSt) + "$ ";
  json expected = gate();
  // The gate was sent without an expiry, and the reader fills in 900.
  expected["expires_in"] = 900;
  // scan() checks every split, including those inside "7475;" and inside the JSON.
  EXPECT_EQ(scan(bytes), (Signals{OscBell{}, SessionMark{expected}, OscNotification{9, "built"}}));
}

// dump() throws on strings that are not UTF-8, and a json object cannot hold a repeated key, so
// tests of such input hand their text to read_mark directly.
OscSignal mark_signal(const json& mark) { return read_mark(mark.dump()); }

// A mark dropped for its schema still names its tool when that is text; pass nullopt where the
// tool is missing or of another type.
OscSignal schema(std::optional<std::string> tool = "deploy") {
  return DroppedMark{"schema", std::move(tool)};
}

// The mark is taken by value, so cases can derive from a shared object such as verdict without
// changing it for the next one.
json with(json mark, const std::string& key, json value) {
  mark[key] = std::move(value);
  return mark;
}

json without(json mark, const std::string& key) {
  mark.erase(key);
  return mark;
}

// An expiry must be an integer of zero or more, and values over 3600 are lowered to 3600 rather
// than refused: 7200 becomes 3600. The largest 64-bit value must take that path too and not turn
// negative on the way. 60.0 is dumped with its fraction, so it arrives as a float and is refused.
TEST(ReadMark, GateExpiry) {
  struct Case {
    const char* name;
    json mark;
    std::optional<std::uint64_t> expires;  // nothing: dropped as "schema"
  } cases[] = {
      {"absent", gate(), 900},
      {"zero", with(gate(), "expires_in", 0), 0},
      {"within", with(gate(), "expires_in", 60), 60},
      {"at the cap", with(gate(), "expires_in", 3600), 3600},
      {"capped", with(gate(), "expires_in", 7200), 3600},
      {"huge", with(gate(), "expires_in", std::numeric_limits<std::uint64_t>::max()), 3600},
      {"negative", with(gate(), "expires_in", -5), std::nullopt},
      {"fraction", with(gate(), "expires_in", 2.5), std::nullopt},
      {"integral float", with(gate(), "expires_in", 60.0), std::nullopt},
      {"text", with(gate(), "expires_in", "60"), std::nullopt},
      {"null", with(gate(), "expires_in", nullptr), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OscSignal got = mark_signal(c.mark);
    if (!c.expires) {
      EXPECT_EQ(got, schema());
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<SessionMark>(got)) << testing::PrintToString(got);
    // The result must equal the input but for expires_in, which also shows that no other key was
    // touched. json compares signed and unsigned integers by value, so their types need not match.
    EXPECT_EQ(std::get<SessionMark>(got).object, with(c.mark, "expires_in", *c.expires));
  }
  // "-0" is the integer zero, not a negative number.
  const std::string minus_zero = R"({"v":1,"id":"m-abcd1234","kind":"gate","tool":"t",)"
                                 R"("title":"x","severity":"info","expires_in":-0})";
  const OscSignal got = read_mark(minus_zero);
  ASSERT_TRUE(std::holds_alternative<SessionMark>(got));
  EXPECT_EQ(std::get<SessionMark>(got).object["expires_in"], 0);
}

TEST(ReadMark, Checks) {
  // The falsifier is what a "match" verdict cannot do without; the cases below remove it, and show
  // that "unmeasured" passes without one but still refuses one that is not text.
  const json verdict = {{"v", 1},        {"id", "m-0123456789"}, {"kind", "verdict"},
                        {"tool", "tests"}, {"title", "suite"},     {"verdict", "match"},
                        {"falsifier", "a failing test"}};
  // It has no tool, so its drops carry none.
  const json closed = {{"v", 1}, {"id", "m-abcd1234"}, {"kind", "gate_closed"},
                       {"outcome", "approved"}};
  // The part of an id after "m-" is 8 to 32 ASCII letters or digits, so both lengths are tried
  // along with 7 and 33. Optional keys such as detail and command may be absent, but when present
  // they must be text; null counts as present and fails.
  struct Case {
    const char* name;
    json mark;
    std::optional<OscSignal> dropped;  // nothing: the mark passes
  } cases[] = {
      {"gate", gate(), std::nullopt},
      {"verdict", verdict, std::nullopt},
      {"gate_closed needs neither tool nor title", closed, std::nullopt},
      {"id of 8", gate("m-abcdefgh"), std::nullopt},
      {"id of 32", gate("m-" + std::string(16, 'A') + std::string(16, '9')), std::nullopt},
      {"id of 7", gate("m-abcdefg"), schema()},
      {"id of 33", gate("m-" + std::string(33, 'a')), schema()},
      {"id with _", gate("m-abcd_1234"), schema()},
      {"id with a dot", gate("m-abcd.1234"), schema()},
      {"id with a slash", gate("m-abcd/1234"), schema()},
      {"id with non-ASCII", gate("m-abcd\xC3\xA9" "1234"), schema()},
      {"id prefix upper case", gate("M-abcd1234"), schema()},
      {"id missing", without(gate(), "id"), schema()},
      {"id not text", with(gate(), "id", 12345678901), schema()},
      {"v 2", with(gate(), "v", 2), schema()},
      {"v 1.0", with(gate(), "v", 1.0), schema()},
      {"v text", with(gate(), "v", "1"), schema()},
      {"v missing", without(gate(), "v"), schema()},
      {"kind unknown", with(gate(), "kind", "note"), schema()},
      {"kind missing", without(gate(), "kind"), schema()},
      {"gate without severity", without(gate(), "severity"), schema()},
      {"gate severity unknown", with(gate(), "severity", "high"), schema()},
      {"gate without title", without(gate(), "title"), schema()},
      {"gate without tool", without(gate(), "tool"), schema(std::nullopt)},
      {"tool not text carries none", with(without(gate(), "severity"), "tool", 5),
       schema(std::nullopt)},
      {"verdict match without falsifier", without(verdict, "falsifier"), schema("tests")},
      {"verdict unmeasured without falsifier",
       with(without(verdict, "falsifier"), "verdict", "unmeasured"), std::nullopt},
      {"verdict unmeasured, falsifier not text",
       with(with(verdict, "verdict", "unmeasured"), "falsifier", 1), schema("tests")},
      {"verdict value unknown", with(verdict, "verdict", "passed"), schema("tests")},
      {"gate_closed outcome unknown", with(closed, "outcome", "done"), schema(std::nullopt)},
      {"gate_closed outcome missing", without(closed, "outcome"), schema(std::nullopt)},
      {"detail not text", with(gate(), "detail", json::object()), schema()},
      {"command not text", with(gate(), "command", nullptr), schema()},
      {"falsifier on a gate not text", with(gate(), "falsifier", false), schema()},
      {"receipts empty", with(gate(), "receipts", json::array()), std::nullopt},
      {"receipts texts", with(gate(), "receipts", {"a", "b"}), std::nullopt},
      {"receipts with a number", with(gate(), "receipts", {"a", 1}), schema()},
      {"receipts not an array", with(gate(), "receipts", "a"), schema()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OscSignal got = mark_signal(c.mark);
    if (c.dropped) {
      EXPECT_EQ(got, *c.dropped);
    } else {
      // For a mark that passes, only the kind of signal is checked here, not what the object
      // holds.
      EXPECT_TRUE(std::holds_alternative<SessionMark>(got)) << testing::PrintToString(got);
    }
  }
}

TEST(ReadMark, KeysCheckedOnlyWhereTheyMatterPassUnchanged) {
  // Tool, title, severity and expires_in all have values that would sink a gate. A gate_closed
  // mark passes with them, and "soon" comes back as it was, neither replaced by a number nor
  // capped.
  json closed = {{"v", 1},    {"id", "m-abcd1234"}, {"kind", "gate_closed"},
                 {"outcome", "rejected"}, {"tool", 5},  {"title", json::array()},
                 {"severity", "extreme"}, {"expires_in", "soon"}};
  EXPECT_EQ(mark_signal(closed), (OscSignal{SessionMark{closed}}));
}

TEST(ReadMark, UnknownKeysAreRemoved) {
  // Neither unknown key causes a drop, whatever its type. The detail is a known key and has to
  // survive the removal.
  json mark = gate();
  mark["at"] = 12.5;
  mark["extra"] = {{"nested", true}};
  mark["detail"] = "why";
  json expected = gate();
  expected["detail"] = "why";
  expected["expires_in"] = 900;
  EXPECT_EQ(mark_signal(mark), (OscSignal{SessionMark{expected}}));
}

// The checks run in order: encoding, then JSON, then schema. A text with a bad byte is therefore
// "utf8" and carries no tool, even if a tool key is in it. The NUL case needs the s suffix:
// without it the literal would end at "{}" and fail as "schema" instead.
TEST(ReadMark, TextLevelFailures) {
  const OscSignal parse{DroppedMark{"parse", std::nullopt}};
  struct Case {
    const char* name;
    std::string text;
    OscSignal signal;
  } cases[] = {
      {"not UTF-8", R"({"v":1,"tool":"a)" "\xff" R"("})", DroppedMark{"utf8", std::nullopt}},
      {"surrogate bytes", "{\"t\":\"\xED\xA0\x80\"}", DroppedMark{"utf8", std::nullopt}},
      {"empty", "", parse},
      {"unfinished", "{", parse},
      {"trailing text", "{} x", parse},
      {"two values", "{}{}", parse},
      {"byte-order mark", "\xEF\xBB\xBF{}", parse},
      {"NUL then junk", "{}\0junk"s, parse},
      {"not an object", "[1]", schema(std::nullopt)},
      {"empty object", " {} ", schema(std::nullopt)},
      // The last of a repeated key counts.
      {"repeated v, last bad", R"({"v":1,"id":"m-abcd1234","kind":"gate","tool":"t","title":"x",)"
                               R"("severity":"info","v":2})", schema("t")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_mark(c.text), c.signal);
  }
  // The mirror of the table's last case: a bad v followed by a good one passes, so the earlier
  // value must leave no trace.
  const OscSignal last_good = read_mark(
      R"({"v":2,"id":"m-abcd1234","kind":"gate","tool":"t","title":"x","severity":"info","v":1})");
  EXPECT_TRUE(std::holds_alternative<SessionMark>(last_good));
}

TEST(ReadMark, AccessorsOfAPassedMark) {
  const OscSignal got = mark_signal(gate("m-ZZZZ0000"));
  ASSERT_TRUE(std::holds_alternative<SessionMark>(got));
  // The id keeps its "m-" prefix and its upper case.
  EXPECT_EQ(std::get<SessionMark>(got).id(), "m-ZZZZ0000");
  EXPECT_EQ(std::get<SessionMark>(got).kind(), "gate");
}

}  // namespace
}  // namespace ovix
