// Following an outside speech program: its JSON event lines become events, the utterances heard
// gather into one text, and a close records why the program stopped. Beside it: the program's
// trouble word from its exit, the line of context names handed to it, what its help text says it
// can do, and the volume key's presses that the front end takes for itself.
//
// One event per line; a line that is no usable event gives none and the caller reads on. Every
// function is pure and the records are values owned by their caller; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mox {

struct VoiceStream {
  struct Event {
    enum class Kind { open, utterance, level, warning, wake, wakeRejected, close, wakeTimeout };
    Kind kind = Kind::wakeTimeout;
    std::vector<std::string> contextDropped;  // open: the context entries the program dropped
    // utterance: the words heard, trimmed; warning, wakeRejected, close: the reason; wake: the
    // phrase heard.
    std::string text;
    std::string endReason;  // utterance: why it ended ("" when not given)
    double level = 0;       // level: at most 1
    bool speech = false;    // level: whether the program hears speech

    static Event open(std::vector<std::string> dropped) {
      Event e;
      e.kind = Kind::open;
      e.contextDropped = std::move(dropped);
      return e;
    }
    static Event utterance(std::string text, std::string endReason) {
      Event e;
      e.kind = Kind::utterance;
      e.text = std::move(text);
      e.endReason = std::move(endReason);
      return e;
    }
    static Event levelOf(double value, bool speech) {
      Event e;
      e.kind = Kind::level;
      e.level = value;
      e.speech = speech;
      return e;
    }
    static Event withText(Kind kind, std::string text) {
      Event e;
      e.kind = kind;
      e.text = std::move(text);
      return e;
    }
    static Event wakeTimeout() { return Event{}; }  // the default kind

    bool operator==(const Event&) const = default;
  };

  struct Capabilities {
    bool stream = false;
    bool levels = false;
    bool wake = false;
    bool operator==(const Capabilities&) const = default;
  };

  std::vector<std::string> parts;     // the non-empty utterance texts, in order
  std::optional<std::string> closed;  // the last close reason, once a close was fed

  // One event line: a JSON object whose "event" names the kind (case-sensitive).
  static std::optional<Event> parse(std::string_view line);

  // Utterances with text are kept; a close records its reason; anything else changes nothing.
  void feed(const Event& event);

  // The parts joined with single spaces.
  std::string text() const;

  // "mic_blocked" (exit 77 or that reason), nothing for exits 0, 2 and 15, else "failed(<n>)".
  static std::optional<std::string> trouble(const std::optional<std::string>& reason, std::int32_t exitCode);

  // Names then extra, trimmed, without repeats (by lower-cased form), joined with ", ", and cut
  // at the first entry that would take the line past `maxChars` characters.
  static std::string contextLine(const std::vector<std::string>& names, const std::vector<std::string>& extra,
                                 std::int64_t maxChars);

  // Which of "--stream", "--levels" and "--wake" the help text mentions.
  static Capabilities capabilities(std::string_view listenHelp);
};

// The volume key's presses that the front end took: a press is taken and held until its release;
// repeats are taken only while held.
struct VolumeKeyPress {
  std::set<std::int64_t> held;

  bool takes(std::int64_t key, bool down, bool isRepeat);
  void reset() { held.clear(); }

  bool operator==(const VolumeKeyPress&) const = default;
};

}  // namespace mox
