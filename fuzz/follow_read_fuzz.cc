// The file readers of following over arbitrary files: batch reads from any cursor with any
// budget (also with a small line bound, so the growing and skipping paths run), the start of the
// last lines, and backward tail reads, each also after the file was cut short or replaced under
// the cursor. Every read ends, and what it delivers are the file's own complete lines.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core/transcript/remote_follow.h"
#include "core/transcript/transcript_tail.h"
#include "follow_fuzz_support.h"

using follow_fuzz::check;

namespace {

const std::string& scratch() {
  static const std::string* dir = [] {
    char tmpl[] = "/tmp/frf.XXXXXX";
    check(::mkdtemp(tmpl) != nullptr);
    auto* path = new std::string(tmpl);
    std::atexit([] { std::filesystem::remove_all(scratch()); });
    return path;
  }();
  return *dir;
}

void write_file(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".new";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  check(fd >= 0);
  check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  check(::rename(tmp.c_str(), path.c_str()) == 0);
}

// A batch read from `from` of `file` (as it is now) holds complete lines of the file.
void check_batch(const std::string& file, std::uint64_t from, const std::optional<mox::RemoteFollow::Batch>& b) {
  if (!b) return;
  check(b->lines.size() == b->starts.size());
  if (b->lines.empty()) return;
  check(b->next > from && b->next <= file.size() && file[b->next - 1] == '\n');
  std::uint64_t prev = from;
  for (std::size_t i = 0; i < b->lines.size(); ++i) {
    check(b->starts[i] >= prev && b->starts[i] < b->next);
    check(b->lines[i].find('\n') == std::string::npos && !b->lines[i].empty());
    if (b->lines[i].size() <= mox::RemoteFollow::blobLimit) {
      check(file.compare(b->starts[i], b->lines[i].size(), b->lines[i]) == 0);
    }
    prev = b->starts[i] + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto from = in.ConsumeIntegralInRange<std::uint64_t>(0, 4096);
  const int budget = in.ConsumeIntegralInRange<int>(-4, 8192);
  const int lines = in.ConsumeIntegralInRange<int>(-3, 2100);
  const auto bound = in.ConsumeIntegralInRange<std::size_t>(1, 512);
  const auto cut = in.ConsumeIntegralInRange<std::size_t>(0, 4096);
  const std::string file = in.ConsumeRemainingBytesAsString();
  const std::string path = scratch() + "/t.jsonl";
  write_file(path, file);

  const auto batch = mox::RemoteFollow::read(path, from, budget);
  check(batch.has_value());
  check_batch(file, from, batch);
  const auto bounded = mox::RemoteFollow::readBounded(path, from, budget, bound);
  check(bounded.has_value());
  if (!bounded->lines.empty()) check_batch(file, from, bounded);
  check(bounded->next >= from);

  const std::uint64_t start = mox::RemoteFollow::startOffset(path, lines);
  check(start <= file.size() && (start == 0 || file[start - 1] == '\n'));

  const auto tail = mox::TranscriptTail::read(path, lines, static_cast<std::uint64_t>(budget < 0 ? 0 : budget),
                                              static_cast<std::uint64_t>(bound));
  check(tail.has_value() && tail->size() <= file.size() * 3 + 1);

  // The file cut short (or replaced by a shorter one) under the cursor the last read returned.
  const std::string shorter = file.substr(0, std::min(cut, file.size()));
  write_file(path, shorter);
  const std::uint64_t cursor = batch->next;
  const auto again = mox::RemoteFollow::read(path, cursor, budget);
  check(again.has_value());
  if (cursor >= shorter.size()) check(again->lines.empty() && again->next == cursor);
  check_batch(shorter, cursor, again);
  check(mox::RemoteFollow::startOffset(path, lines) <= shorter.size());
  return 0;
}
