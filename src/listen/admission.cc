/*
 * Sorts each arriving connection into answered, waiting or closed, and hands the waiting ones back
 * when their address's answer comes in. arrive() and answered() name in `lookUp` an address to run
 * the tool for; the caller must report each such run through answered(), or its place among the
 * parallel runs stays taken. `waiting_` equals the sum of all pending lists, and `running_` counts
 * the pending addresses marked running.
 */
#include "listen/admission.h"

namespace mox {

namespace {
// The tables of answers and of logged closures are pruned of stale entries past this size, so
// that peers coming from ever new addresses cannot grow them without bound.
constexpr std::size_t kPruneAbove = 1024;
}  // namespace

// The age limits mirror the tests in arrive() and hasPlace(), so pruning drops just what those
// already ignore.
void Admission::prune(double now) {
  if (remembered_.size() > kPruneAbove) {
    std::erase_if(remembered_, [&](const auto& item) {
      return now - item.second.at >= limits_.remember;
    });
  }
  if (closedLogged_.size() > kPruneAbove) {
    std::erase_if(closedLogged_, [&](const auto& item) {
      return now - item.second >= limits_.closedLogEvery;
    });
  }
  if (admitted_.size() > kPruneAbove) {
    std::erase_if(admitted_, [&](const auto& item) { return now - item.second >= limits_.recent; });
  }
}

// With the default limits and 64 waiting, a stranger is refused, while a recently admitted address
// gets in until 72 wait, unless it has 16 waiting itself.
bool Admission::hasPlace(const std::string& address, std::size_t ofAddress, double now) const {
  if (ofAddress >= limits_.perAddress) return false;
  if (waiting_ < limits_.overall) return true;
  const auto admitted = admitted_.find(address);
  const bool recent = admitted != admitted_.end() && now - admitted->second < limits_.recent;
  return recent && waiting_ < limits_.overall + limits_.reserved;
}

void Admission::admitted(const std::string& address, double now) { admitted_[address] = now; }

Admission::Arrival Admission::arrive(const std::string& address, Resume resume, double now) {
  prune(now);
  Arrival out;
  if (const auto known = remembered_.find(address);
      known != remembered_.end() && now - known->second.at < limits_.remember) {
    out.kind = Kind::answered;
    out.answer = known->second.answer;
    return out;
  }
  const auto found = pending_.find(address);
  const std::size_t ofAddress = found == pending_.end() ? 0 : found->second.waiting.size();
  // Checked before `pending_[address]` creates an entry, so a refused connection leaves no empty
  // one behind.
  if (!hasPlace(address, ofAddress, now)) {
    out.kind = Kind::closed;
    const auto logged = closedLogged_.find(address);
    if (logged == closedLogged_.end() || now - logged->second >= limits_.closedLogEvery) {
      closedLogged_[address] = now;
      out.logClosed = true;
    }
    return out;
  }
  Pending& pending = pending_[address];
  pending.waiting.push_back(std::move(resume));
  ++waiting_;
  out.kind = Kind::waiting;
  if (ofAddress > 0) return out;  // its run has started or is queued already
  if (running_ < limits_.parallel) {
    pending.running = true;
    ++running_;
    out.lookUp = address;
  } else {
    queued_.push_back(address);
  }
  return out;
}

Admission::Answered Admission::answered(const std::string& address, Answer answer, double now) {
  Answered out;
  remembered_[address] = Remembered{now, std::move(answer)};
  if (const auto found = pending_.find(address); found != pending_.end()) {
    // An address still queued holds no run, so its answer must not free one.
    if (found->second.running && running_ > 0) --running_;
    out.resume = std::move(found->second.waiting);
    waiting_ -= out.resume.size();
    pending_.erase(found);
  }
  while (!queued_.empty() && running_ < limits_.parallel) {
    std::string next = std::move(queued_.front());
    queued_.pop_front();
    const auto found = pending_.find(next);
    // An address answered while it was queued has no entry left, so its name is skipped.
    if (found == pending_.end()) continue;
    found->second.running = true;
    ++running_;
    out.lookUp = std::move(next);
    // One finished run frees one place, so one address to start is enough.
    break;
  }
  return out;
}

}  // namespace mox
