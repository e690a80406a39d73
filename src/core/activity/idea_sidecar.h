// The idea hand-off sidecar: which ideas of which project were handed to a working agent (and
// whether the message reached it yet) and which have a design partner open. A small JSON file
// beside, not inside, the idea queue, at a path the caller chooses; the caller loads it,
// changes it and saves it whole. Nothing here removes entries.
//
// The document is one object, pretty-printed with sorted keys and "/" written "\/":
//
//   {
//     "entries" : {
//       "\/src\/app#3" : {
//         "hand" : {"at" : "2025-03-01T13:05:09Z", "delivered" : "...", "how" : "next",
//                   "pid" : 4242, "to" : "codex"},
//         "partner" : "lane-7"
//       }
//     }
//   }
//
// An entry's "hand" and "partner", and a hand's "delivered", are written only when present.
// Date-times are written in UTC to the whole second, ending in "Z"; they are read with "Z" or a
// numeric offset, with or without a fraction of a second. Unknown keys are ignored, and null
// stands for an absent optional value; anything else that does not fit (no "entries", a value
// of the wrong type, a hand without "pid", a date-time in another form) refuses the document as
// a whole.
//
// A value is a plain record: any thread, with callers that share one serialising their calls.
// The file may be changed by several processes at once through update().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/document_file.h"

namespace mox {

struct IdeaSidecar {
  // An idea handed to a working agent.
  struct Hand {
    std::string to;                   // the agent, in the caller's form
    std::int64_t pid = 0;             // the process id the caller recorded with it
    std::string how;                  // "next": after its current work; anything else: context
    double at = 0;                    // when it was handed over (seconds since the epoch)
    std::optional<double> delivered;  // when the message reached the agent; absent until then

    bool operator==(const Hand&) const = default;
  };

  struct Entry {
    std::optional<Hand> hand;
    std::optional<std::string> partner;  // the caller's id of the design partner opened on it

    bool operator==(const Entry&) const = default;
  };

  // A hand-off still to be delivered, with the key of its entry.
  struct Pending {
    std::string key;
    Hand hand;

    bool operator==(const Pending&) const = default;
  };

  std::map<std::string, Entry> entries;  // by `key`

  // The key of an idea: the project root (as projectRoot finds it), "#", the id in decimal.
  static std::string key(std::string_view root, std::int64_t id);

  // The sidecar stored at `path`; empty when the file is missing, cannot be read or does not
  // decode (it is then left where it is, for the next save to move aside).
  static IdeaSidecar load(const std::string& path);

  // Writes the document to `path` (mode 0600), making its folder first. A file there that does
  // not decode is first moved aside to "<path>.bad-<epoch seconds of now>"; an existing file is
  // otherwise replaced atomically, and left as it was when anything fails. The result may be
  // ignored: saving is best effort.
  DocumentFile::Saved save(const std::string& path, double now) const;
  DocumentFile::Saved save(const std::string& path) const;

  // Loads the sidecar at `path`, hands it to `change` and saves the result (as save() does), all
  // under the document's lock: a hand-off that another process records meanwhile is not lost.
  static DocumentFile::Saved update(const std::string& path,
                                    const std::function<void(IdeaSidecar&)>& change, double now);

  // Every hand without a delivery time, oldest `at` first.
  std::vector<Pending> undelivered() const;

  // The document form. Texts that are not UTF-8 are written with U+FFFD in place of the bad
  // bytes, so a save always has a document to write.
  std::string encode() const;
  static std::optional<IdeaSidecar> decode(std::string_view text);

  bool operator==(const IdeaSidecar&) const = default;
};

}  // namespace mox
