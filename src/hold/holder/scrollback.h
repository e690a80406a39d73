// The terminal output kept for viewers that join later: a ring of the last 1 MiB. A new viewer
// is sent all of it, oldest byte first, as one 'o' frame.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace ovix {

class Scrollback {
 public:
  static constexpr std::size_t kSize = 1u << 20;  // 1,048,576 bytes

  Scrollback();

  void append(std::string_view bytes);
  // Everything kept, oldest byte first.
  std::string contents() const;
  bool empty() const { return pos_ == 0 && !wrapped_; }
  std::size_t write_position() const { return pos_; }
  bool wrapped() const { return wrapped_; }

 private:
  // Allocated at once but touched only as output arrives, so a quiet session costs no memory.
  std::unique_ptr<char[]> ring_;
  std::size_t pos_ = 0;
  bool wrapped_ = false;
};

// The holder's output ring: 1 MiB, write position 0, not wrapped.
Scrollback scrollback_new();

}  // namespace ovix
