/*
 * Filters taps through two marks: the last accepted tap stops bounces, the last locking one holds
 * its prompt. Both compare the identity built by key(), so a changed prompt text or option starts
 * afresh.
 */
#include "core/screen/prompt_tap.h"

namespace mox {
namespace {

// The same area with a size that is not negative.
Rect standardized(const Rect& r) {
  Rect s = r;
  // Moves the origin to the opposite edge: x 10, w -4 becomes x 6, w 4.
  if (s.w < 0) {
    s.x += s.w;
    s.w = -s.w;
  }
  if (s.h < 0) {
    s.y += s.h;
    s.h = -s.h;
  }
  return s;
}

}  // namespace

PromptTap::Verdict PromptTap::tap(const std::string& key, int index, bool locks, int clickCount,
                                  double now) {
  if (locks && clickCount >= 2) return Verdict::ignored("the second click of a double-click");
  if (sent_ && sent_->key == key && now - sent_->at < hold) {
    return Verdict::ignored("option " + std::to_string(static_cast<long long>(sent_->index) + 1) +
                            " already sent");
  }
  // Ignored taps don't renew the mark: after one accepted at 0, a repeat at 0.2 is dropped but one
  // at 0.4 passes.
  if (last_ && last_->key == key && last_->index == index && now - last_->at < bounce) {
    return Verdict::ignored("a bounce");
  }
  last_ = Mark{key, index, now};
  if (locks) sent_ = last_;
  return Verdict::answer(locks);
}

std::optional<int> PromptTap::sentIndex(std::string_view key, double now) const {
  if (sent_ && sent_->key == key && now - sent_->at < hold) return sent_->index;
  return std::nullopt;
}

bool PromptTap::clear() {
  const bool had = sent_.has_value();
  // The last tap stays, so an immediate repeat still counts as a bounce.
  sent_.reset();
  return had;
}

std::string PromptTap::key(std::string_view id, std::string_view tag, std::string_view text,
                           const std::vector<std::string>& options) {
  std::string out;
  out.append(id).push_back('\x1F');
  out.append(tag).push_back('\x1F');
  out.append(text);
  for (const std::string& option : options) {
    out.push_back('\x1F');
    out.append(option);
  }
  return out;
}

bool PromptTap::meets(const Rect& a, const Rect& b) {
  return standardized(a).intersects(standardized(b));
}

}  // namespace mox
