// SpellShield: the stretches of a compose-box text that the spell checker must leave alone: code
// spans, links, path-like and identifier-like tokens, the names of the people in the conversation
// shown in the box, name-like words that keep coming up in its recent messages, a fixed glossary
// of the workspace's own names, and the words the user chose to ignore.
//
// The shield is a value the front end owns. `update` rebuilds the learned words from the shown
// conversation; the ignored words last as long as the box stays on one conversation. Words are
// compared exactly (case-sensitive).
//
// Ranges are (location, length) pairs in UTF-16 units of the text, the unit of the front end's
// text views; kNotFound is the location of "no range". Texts are UTF-8 (an ill-formed byte reads
// as U+FFFD). The patterns are compiled once on first use; the rest is pure. Not for concurrent
// use: the front end calls a shield from one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/comms/message_replies.h"
#include "core/comms/messages_provider.h"

namespace mox {

class SpellShield {
 public:
  struct Range {
    int64_t location = 0;
    int64_t length = 0;
    bool operator==(const Range&) const = default;
  };
  static constexpr int64_t kNotFound = std::numeric_limits<int64_t>::max();

  // How many of the most recent messages `update` reads.
  static constexpr std::size_t recentLimit = 200;

  // Runs of letters and marks joined by single apostrophes (' or ’) or hyphens.
  static constexpr std::string_view kWordPattern = R"([\p{L}\p{M}]+(?:['’\-][\p{L}\p{M}]+)*)";
  // Code spans (to the same run of backquotes, or to the end), links, and token runs.
  static constexpr std::string_view kCodeSpanPattern = R"((`+)[\s\S]*?(?:\1(?!`)|$))";
  static constexpr std::string_view kLinkPattern =
      R"((?i)(?:[a-z][a-z0-9+.-]*://|mailto:|www\.)[^\s<>\"`]+)";
  static constexpr std::string_view kTokenPattern = R"([\p{L}\p{M}\p{N}_@~./:\\-]+)";

  // The workspace's own names, never corrected.
  static const std::set<std::string>& glossary();

  SpellShield() = default;

  // The conversation shown in the box, its thread and its messages, oldest first. No
  // conversation forgets everything; another one forgets the ignored words. The learned words
  // become the glossary, every word of the thread's name, its members' names and the senders of
  // the last `recentLimit` messages, and the name-like words (two letters or more, one of them
  // upper case) found outside code, links and tokens in two or more of those messages.
  void update(const std::optional<std::string>& conversationID,
              const MessagesProvider::Thread* thread,
              const std::vector<MessagesProvider::Message>& messages);

  // A single word (apostrophes and hyphens inside allowed) the user chose to ignore in this
  // conversation; anything else, or no conversation, is left alone.
  void ignore(std::string_view word);

  // The never-correct ranges and every word in ignoredWords(), sorted and merged.
  std::vector<Range> protectedRanges(std::string_view text) const;

  std::set<std::string> ignoredWords() const;
  const std::optional<std::string>& conversationID() const { return conversationID_; }

  // Code spans, links, and token runs that begin with "@" or hold "_", ".", "::", "/", "\" or a
  // numeric character once trailing "." and ":" are cut off; sorted and merged.
  static std::vector<Range> neverCorrectRanges(std::string_view text);

  // Whether `range` (a found one, of positive length) overlaps one of `ranges`.
  static bool intersects(Range range, const std::vector<Range>& ranges);

  // Positive-length ranges sorted by location (stable) with overlapping and touching ones joined.
  static std::vector<Range> merged(std::vector<Range> ranges);

 private:
  std::optional<std::string> conversationID_;
  std::set<std::string> contextTerms_;
  std::set<std::string> manualTerms_;
};

}  // namespace mox
