/*
 * Keeps one text per owner: switchTo files the outgoing owner's text in drafts_ before it looks up
 * the incoming owner's, and close forgets an owner in both fields.
 */
#include "core/compose/sarn_drafts.h"

namespace mox {

std::optional<std::string> SarnDrafts::switchTo(const std::string& owner,
                                                const std::string& field) {
  if (owner_ && *owner_ == owner) return std::nullopt;
  if (owner_) {
    if (field.empty()) {
      drafts_.erase(*owner_);
    } else {
      drafts_[*owner_] = field;
    }
  }
  owner_ = owner;
  // find, unlike operator[], adds no empty entry, so draft() still returns nothing for an owner
  // without text.
  const auto saved = drafts_.find(owner);
  return saved == drafts_.end() ? std::string() : saved->second;
}

bool SarnDrafts::close(const std::string& owner) {
  drafts_.erase(owner);
  if (owner_ && *owner_ == owner) {
    owner_.reset();
    return true;
  }
  return false;
}

std::optional<std::string> SarnDrafts::draft(const std::string& owner) const {
  const auto saved = drafts_.find(owner);
  if (saved == drafts_.end()) return std::nullopt;
  return saved->second;
}

}  // namespace mox
