// SarnDrafts: the unsent texts of the compose box, one per owner. The box serves one owner at a
// time (an agent session, say); what the user typed but did not send stays with the owner it was
// typed for and comes back when the box returns to that owner. Owner keys are the caller's opaque
// strings, compared exactly. Nothing is stored on disk.
//
// A value owned by the front end and used from one thread.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace mox {

class SarnDrafts {
 public:
  SarnDrafts() = default;

  // The box is about to show `owner`; `field` is what it holds now. The current owner keeps
  // `field` as its draft (an empty field drops its draft), `owner` becomes current, and its draft
  // is returned ("" when it has none). Nothing when `owner` is already current: nothing changes
  // and `field` is not saved. With no current owner nothing is saved.
  std::optional<std::string> switchTo(const std::string& owner, const std::string& field);

  // `owner` went away: its draft is dropped. True when it was the current owner, which then
  // leaves the box without an owner.
  bool close(const std::string& owner);

  // The draft saved for `owner`; nothing when none is (never an empty text).
  std::optional<std::string> draft(const std::string& owner) const;

  const std::optional<std::string>& owner() const { return owner_; }

  bool operator==(const SarnDrafts&) const = default;

 private:
  std::map<std::string, std::string> drafts_;
  std::optional<std::string> owner_;
};

}  // namespace mox
