/*
 * Checks the path from one line of a listener's output to what the program keeps of it. Parsing
 * turns a line into a typed event or nothing, and feeding events gathers the spoken parts and the
 * reason of the last close. The rest covers static helpers that judge an exit, build a line of
 * context words and read a usage text, and a small state machine for held keys.
 */
#include "core/voice/voice_stream.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mox {
namespace {

using Event = VoiceStream::Event;
using Kind = Event::Kind;

// A line counts only if it is a JSON object whose "event" is a known name in the exact case. Once
// the name is known, a bad field does not lose the event: text of the wrong type becomes empty,
// and a dropped list with a number in it is read as empty. Spoken text is trimmed at both ends,
// line ends included.
TEST(VoiceStreamParse, EventLines) {
  const struct {
    std::string line;
    std::optional<Event> event;
  } cases[] = {
      {R"(["event","close"])", std::nullopt},
      {R"("close")", std::nullopt},
      {R"({"event":"close")", std::nullopt},
      {R"({"reason":"x"})", std::nullopt},
      {R"({"event":3})", std::nullopt},
      {R"({"event":"Close"})", std::nullopt},
      {R"({"event":"thinking"})", std::nullopt},
      {"", std::nullopt},
      {R"({"event":"open","context_trim":{"dropped":["a","b"]}})", Event::open({"a", "b"})},
      {R"({"event":"open","context_trim":{"dropped":["a",1]}})", Event::open({})},
      {R"({"event":"open","context_trim":[]})", Event::open({})},
      {R"({"event":"open"})", Event::open({})},
      {R"({"event":"utterance","text":" turn the lights \n","end_reason":"silence"})",
       Event::utterance("turn the lights", "silence")},
      {R"({"event":"utterance","text":"   "})", Event::utterance("", "")},
      {R"({"event":"utterance","text":5,"end_reason":null})", Event::utterance("", "")},
      {R"({"event":"warning","reason":"clipping"})", Event::withText(Kind::warning, "clipping")},
      {R"({"event":"warning"})", Event::withText(Kind::warning, "")},
      {R"({"event":"wake","phrase":"hey mox"})", Event::withText(Kind::wake, "hey mox")},
      {R"({"event":"wake_rejected","reason":"low"})", Event::withText(Kind::wakeRejected, "low")},
      {R"({"event":"wake_timeout","extra":1})", Event::wakeTimeout()},
      {R"({"event":"close","reason":"eof"})", Event::withText(Kind::close, "eof")},
      {R"({"event":"close","reason":false})", Event::withText(Kind::close, "")},
  };
  for (const auto& c : cases) EXPECT_EQ(VoiceStream::parse(c.line), c.event) << c.line;
}

// A numeric db takes precedence over rms and is held between 0 and 1: -30 gives 0.5, -90 gives 0
// and 6 gives 1. Otherwise rms is multiplied by 4 and capped at 1, so 0.1 gives 0.4 and 0.5 gives
// 1. With neither as a number there is no event; a missing speech means false.
TEST(VoiceStreamParse, Levels) {
  const struct {
    std::string keys;
    std::optional<Event> event;
  } cases[] = {
      {R"("db":-30,"speech":true)", Event::levelOf(0.5, true)},
      {R"("db":-90)", Event::levelOf(0, false)},
      {R"("db":6)", Event::levelOf(1, false)},
      {R"("db":-1e308,"rms":0.1)", Event::levelOf(0, false)},
      {R"("rms":0.1)", Event::levelOf(0.4, false)},
      {R"("rms":0.5)", Event::levelOf(1, false)},
      {R"("rms":-0.5)", Event::levelOf(-2, false)},  // no lower bound on a plain RMS
      {R"("db":"-30","rms":0.1)", Event::levelOf(0.4, false)},
      {R"("db":true,"speech":1)", std::nullopt},
      {R"("speech":true)", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto event = VoiceStream::parse(R"({"event":"level",)" + c.keys + "}");
    ASSERT_EQ(event.has_value(), c.event.has_value()) << c.keys;
    // Both sides are known to agree here, so an absent event leaves nothing more to compare.
    if (!event) continue;
    // The fields are compared one by one since the level is computed in floating point and may
    // differ in its last bits.
    EXPECT_DOUBLE_EQ(event->level, c.event->level) << c.keys;
    EXPECT_EQ(event->speech, c.event->speech) << c.keys;
  }
}

// An utterance that is blank after trimming adds no part, and neither does a level, so four lines
// give two parts, joined by one space.
TEST(VoiceStreamFeed, GathersTextAndTheLastClose) {
  VoiceStream stream;
  for (const char* line : {R"({"event":"utterance","text":"turn the lights"})", R"({"event":"utterance","text":"  "})",
                           R"({"event":"level","db":-3})", R"({"event":"utterance","text":"off"})"}) {
    stream.feed(*VoiceStream::parse(line));
  }
  EXPECT_EQ(stream.parts, (std::vector<std::string>{"turn the lights", "off"}));
  EXPECT_EQ(stream.text(), "turn the lights off");
  EXPECT_EQ(stream.closed, std::nullopt);
  stream.feed(Event::withText(Kind::close, "first"));
  stream.feed(Event::withText(Kind::close, "second"));
  EXPECT_EQ(stream.closed, "second");
  stream.feed(Event::withText(Kind::close, ""));
  // An empty reason still means the stream was closed, which is not the same as the nullopt seen
  // before any close.
  EXPECT_EQ(stream.closed, std::optional<std::string>(""));
  EXPECT_EQ(VoiceStream().text(), "");
}

// Exit 77 means a blocked microphone whatever the reason says, and the reason mic_blocked means it
// even with exit 0. Exits 0, 2 and 15 are otherwise no trouble; the remaining codes are reported
// with their number, negative ones included.
TEST(VoiceStreamTrouble, ExitCodesAndReasons) {
  const struct {
    std::optional<std::string> reason;
    std::int32_t exit;
    std::optional<std::string> trouble;
  } cases[] = {
      {"anything", 77, "mic_blocked"}, {"mic_blocked", 0, "mic_blocked"}, {std::nullopt, 2, std::nullopt},
      {std::nullopt, 0, std::nullopt}, {"odd", 15, std::nullopt},        {std::nullopt, 1, "failed(1)"},
      {"odd", -1, "failed(-1)"},       {std::nullopt, INT32_MIN, "failed(-2147483648)"},
  };
  for (const auto& c : cases) EXPECT_EQ(VoiceStream::trouble(c.reason, c.exit), c.trouble) << c.exit;
}

// Names come before the extra words, and a repeat that differs only in case is dropped in favour
// of the first spelling. The separator counts towards the limit: "Ada, Bob" is 3 + 2 + 3 = 8
// characters, so 7 leaves just "Ada". The largest limit is tried because adding to it would
// overflow.
TEST(VoiceStreamContextLine, FitsTheLimit) {
  const std::vector<std::string> names{"Ada", "ada"}, extra{"Bob"};
  EXPECT_EQ(VoiceStream::contextLine(names, extra, 8), "Ada, Bob");
  EXPECT_EQ(VoiceStream::contextLine(names, extra, 7), "Ada");
  EXPECT_EQ(VoiceStream::contextLine(names, extra, 0), "");
  EXPECT_EQ(VoiceStream::contextLine(names, extra, -5), "");
  EXPECT_EQ(VoiceStream::contextLine(names, extra, INT64_MAX), "Ada, Bob");
  // A long entry that does not fit ends the list, even before a shorter one.
  EXPECT_EQ(VoiceStream::contextLine({"Ada", "Bartholomew", "Cy"}, {}, 10), "Ada");
  // Spaces go at both ends, line ends stay; empty entries are skipped.
  EXPECT_EQ(VoiceStream::contextLine({" Ada\t", "  ", "\nBob"}, {}, 50), "Ada, \nBob");
  // Characters, not bytes, are counted.
  EXPECT_EQ(VoiceStream::contextLine({"\u00C9mile", "\u00E9mile", "Zo\u00EB"}, {}, 10), "\u00C9mile, Zo\u00EB");
}

// The usage text is searched for the bare option strings, so "--wake-phrase" also counts as
// "--wake". Case and both dashes matter, which is why the last text yields nothing.
TEST(VoiceStreamCapabilities, PlainSearch) {
  EXPECT_EQ(VoiceStream::capabilities("usage: listen [--stream] [--levels] [--wake PHRASE]"),
            (VoiceStream::Capabilities{true, true, true}));
  EXPECT_EQ(VoiceStream::capabilities("  --wake-phrase TEXT"), (VoiceStream::Capabilities{false, false, true}));
  EXPECT_EQ(VoiceStream::capabilities("--STREAM -levels"), (VoiceStream::Capabilities{}));
}

// The arguments are the key, whether it is down, and whether this is a repeat. A first press is
// taken and remembered, a repeat is taken only while its key is held, and a release is taken once
// and forgets the key. This way a key whose press was never taken does not have its repeats or
// release taken either.
TEST(VolumeKeyPressTakes, PressRepeatRelease) {
  VolumeKeyPress keys;
  EXPECT_TRUE(keys.takes(7, true, false));
  EXPECT_TRUE(keys.takes(7, true, true));
  EXPECT_TRUE(keys.takes(7, false, false));
  EXPECT_FALSE(keys.takes(7, false, false));
  EXPECT_FALSE(keys.takes(7, true, true));
  EXPECT_FALSE(keys.takes(9, true, true));
  EXPECT_TRUE(keys.takes(9, true, false));
  EXPECT_TRUE(keys.takes(9, true, false));  // a second press is taken whatever was held
  // Key 9 is still held at this point; after the reset its release is no longer taken, and the
  // state equals a new one.
  keys.reset();
  EXPECT_FALSE(keys.takes(9, false, false));
  EXPECT_EQ(keys, VolumeKeyPress{});
}

}  // namespace
}  // namespace mox
