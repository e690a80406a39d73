// The peak of live heap bytes while a piece of code runs, for benchmarks that report memory
// beside time. It replaces the global operator new and delete of the program, so include it in
// exactly one source file of a benchmark program. Memory that a library takes with malloc
// directly (ICU's break iterators) is not counted: the figure is what C++ containers hold.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace heap_peak {

inline std::atomic<std::int64_t> live{0};
inline std::atomic<std::int64_t> peak{0};

inline void add(void* p) {
  const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
  const std::int64_t now = live.fetch_add(size) + size;
  std::int64_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

// Frees a block the replaced operator new took with malloc. Kept out of line: inlined into a
// delete expression, the compiler takes the free of a block from new for a mismatch.
[[gnu::noinline]] inline void release(void* p) {
  live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}

// Starts a measurement: the peak is counted from the bytes live now.
inline std::int64_t start() {
  const std::int64_t base = live.load();
  peak.store(base);
  return base;
}

// The most bytes live at once since start(base), above what was live then.
inline std::int64_t since(std::int64_t base) { return peak.load() - base; }

}  // namespace heap_peak

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  heap_peak::add(p);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p != nullptr) heap_peak::release(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
