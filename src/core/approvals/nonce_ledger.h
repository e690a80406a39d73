// The consumed-approvals ledger: which approvals have been used, so that each runs its action at
// most once. It is an append-only file, by default
// `~/Library/Application Support/Mox/approvals-consumed.jsonl`, of one JSON object a line:
//
//   {"d":"<decision request id>","n":"<nonce>"}
//
// compact, `d` before `n`, "/" not escaped. The file is made with mode 0600 in a private folder
// and is never rewritten, truncated or rotated. Reading skips empty lines and any line that is
// not a JSON object of strings with `d` and `n` (a line that is not UTF-8 included), so damage to
// one line never forgets the pairs of the others.
//
// Locking: the calls of one instance are serialised by its mutex, and every reading and appending
// holds a flock on the file (shared for `consumed`, exclusive for `consume`), so that two
// processes, or two instances on one file, consuming the same pair at the same moment give one
// success. `consume` checks and appends under one exclusive lock, writes a line feed first when
// the last line was cut short (so its own line is never glued to a damaged one), writes its line
// in one write, and syncs the file to disk before it reports success: a `true` means the pair is
// on disk before the action starts.
//
// Any thread. An instance has identity: share it, do not copy it.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace mox {

class NonceLedger {
 public:
  // Lines longer than this are damage: never written, skipped when read.
  static constexpr std::size_t kMaxLine = 64 * 1024;

  // A ledger on the file at `path`. Nothing is read or made yet.
  explicit NonceLedger(std::string path);
  NonceLedger(const NonceLedger&) = delete;
  NonceLedger& operator=(const NonceLedger&) = delete;

  // home + "/Library/Application Support/Mox/approvals-consumed.jsonl"; defaultPath() uses this
  // user's home folder.
  static std::string defaultPath(std::string_view home);
  static std::string defaultPath();

  const std::string& path() const { return path_; }

  // Whether the pair (decision id, nonce) is in the ledger. A missing or unreadable file holds
  // no pairs.
  bool consumed(std::string_view decision, std::string_view nonce);

  // Records the pair and returns true; false when it was recorded already or could not be
  // recorded (its folder cannot be made private, the file cannot be opened, read whole, written
  // whole or synced, or the line would be longer than kMaxLine or not UTF-8). Never retried.
  bool consume(std::string_view decision, std::string_view nonce);

  // The line of a pair, line feed included; empty when it cannot be written.
  static std::string line(std::string_view decision, std::string_view nonce);

  // Whether ledger text holds the pair, read as the file is read.
  static bool holds(std::string_view content, std::string_view decision, std::string_view nonce);

 private:
  std::string path_;
  std::mutex mutex_;
};

}  // namespace mox
