/*
 * Keeps a bounded run of consecutively numbered lines. push makes room at the front before
 * appending, and both lookups turn a number into a deque index by subtracting the oldest kept
 * number.
 */
#include "hold/lanes/event_ring.h"

#include <utility>

namespace ovix {

EventRing::EventRing(std::size_t max_lines, std::size_t max_bytes)
    : max_lines_(max_lines < 1 ? 1 : max_lines), max_bytes_(max_bytes) {}

void EventRing::push(std::string line) {
  ++newest_;
  if (line.size() > max_bytes_) line.clear();  // kept as a numbered gap rather than breaking the bound
  while (!lines_.empty() &&
         (lines_.size() >= max_lines_ || bytes_ + line.size() > max_bytes_)) {
    bytes_ -= lines_.front().size();
    lines_.pop_front();
  }
  bytes_ += line.size();
  lines_.push_back(std::move(line));
}

std::string_view EventRing::line(std::uint64_t seq) const {
  if (seq < oldest_seq() || seq > newest_) return {};
  return lines_[static_cast<std::size_t>(seq - oldest_seq())];
}

std::vector<std::string> EventRing::since(std::uint64_t since) const {
  std::vector<std::string> out;
  const std::uint64_t oldest = oldest_seq();
  std::size_t i = 0;
  if (since >= oldest) {
    if (since >= newest_) return out;
    i = static_cast<std::size_t>(since - oldest + 1);
  }
  for (; i < lines_.size(); ++i) {
    if (!lines_[i].empty()) out.push_back(lines_[i]);
  }
  return out;
}

}  // namespace ovix
