// PromptTap: decides, tap by tap, whether a tap on an option of an agent's prompt (as
// term_prompt.h reads it) sends that option's keys or is ignored, and why.
//
// Taps come in bursts: a double click is two clicks, an option may be tapped twice in a row,
// and the prompt stays on the screen for a moment after its answer went. So, in this order:
//   1. a locking tap that is the second (or later) click of a multi-click is ignored;
//   2. within `hold` seconds of a locking answer for a prompt, every tap on it is ignored;
//   3. the same option of the same prompt tapped again within `bounce` seconds is ignored;
//   4. otherwise the tap is answered; it becomes the last tap, and a locking one the sent one.
// Marks never expire by themselves; they stop mattering once their time has passed.
//
// Times are seconds on the caller's clock, passed into every call. A PromptTap is a plain value
// the caller owns; one that is shared between threads is serialised by its caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/geometry.h"

namespace mox {

class PromptTap {
 public:
  static constexpr double hold = 4.0;
  static constexpr double bounce = 0.35;

  struct Mark {
    std::string key;  // the prompt's identity key
    int index = 0;    // the tapped option, 0-based
    double at = 0;    // when the tap was accepted
    bool operator==(const Mark&) const = default;
  };

  // answer(locked): send the option's keys; ignored(reason): send nothing.
  struct Verdict {
    enum class Kind { answer, ignored };
    Kind kind = Kind::answer;
    bool locked = false;
    std::string reason;

    static Verdict answer(bool locked) { return {Kind::answer, locked, {}}; }
    static Verdict ignored(std::string reason) { return {Kind::ignored, false, std::move(reason)}; }
    bool operator==(const Verdict&) const = default;
  };

  // `locks`: the answer locks the prompt for `hold` seconds. `clickCount`: the click's count
  // within a multi-click, 1 for a single click.
  Verdict tap(const std::string& key, int index, bool locks, int clickCount, double now);

  // The option sent for the prompt within the hold time, or nothing.
  std::optional<int> sentIndex(std::string_view key, double now) const;

  // Forgets the sent answer; true when there was one.
  bool clear();

  // The last accepted locking answer.
  const std::optional<Mark>& sent() const { return sent_; }

  // A prompt's identity: the fields and every option joined with U+001F (the unit separator).
  static std::string key(std::string_view id, std::string_view tag, std::string_view text,
                         const std::vector<std::string>& options);

  // The items whose rectangles meet none of the redrawn rectangles, in order (all of them when
  // nothing was redrawn). A rectangle of negative size covers the same area as its standard
  // form; rectangles that only touch do not meet.
  template <typename Item, typename RectOf>
  static std::vector<Item> keep(const std::vector<Item>& items, RectOf rect,
                                const std::vector<Rect>& redrawn) {
    std::vector<Item> out;
    for (const Item& item : items) {
      const Rect r = rect(item);
      bool met = false;
      for (const Rect& d : redrawn) met = met || meets(r, d);
      if (!met) out.push_back(item);
    }
    return out;
  }

 private:
  static bool meets(const Rect& a, const Rect& b);

  std::optional<Mark> sent_;
  std::optional<Mark> last_;
};

}  // namespace mox
