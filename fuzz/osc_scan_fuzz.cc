// Terminal output arrives in reads of any size. Whatever the bytes and wherever the reads end,
// scanning in pieces yields the signals of scanning in one read, and every mark that passes
// holds only what a mark may hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rude/osc.h"
#include "fuzz_check.h"
#include "split_reads.h"

namespace {

void check_mark(const ovix::SessionMark& mark) {
  static const std::vector<std::string> known = {
      "v",       "id",        "kind",    "tool",   "title",   "severity",  "verdict",
      "falsifier", "outcome", "detail", "command", "receipts", "expires_in"};
  check(mark.object.is_object());
  for (const auto& [key, value] : mark.object.items()) {
    check(std::find(known.begin(), known.end(), key) != known.end());
  }
  const std::string& id = mark.id();
  check(id.size() >= 10 && id.size() <= 34 && id.starts_with("m-"));
  for (std::size_t i = 2; i < id.size(); ++i) {
    const char c = id[i];
    check((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
  }
  const std::string& kind = mark.kind();
  check(kind == "gate" || kind == "verdict" || kind == "gate_closed");
  if (kind == "gate") {
    const auto& expires = mark.object.at("expires_in");
    check(expires.is_number_unsigned() && expires.get<std::uint64_t>() <= ovix::kGateMaxExpiry);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::vector<std::size_t> sizes = read_sizes(in);
  const std::string stream = in.ConsumeRemainingBytesAsString();

  ovix::OscScanner whole_scanner;
  const std::vector<ovix::OscSignal> whole = ovix::osc_scan(whole_scanner, stream);

  ovix::OscScanner split_scanner;
  std::vector<ovix::OscSignal> split;
  for (std::string_view read : split_reads(stream, sizes)) {
    const std::string copy(read);  // gone once read, as the holder's read buffer is reused
    for (auto& s : ovix::osc_scan(split_scanner, copy)) split.push_back(std::move(s));
  }
  check(split == whole);
  check(split_scanner.tokens.state() == whole_scanner.tokens.state());

  for (const auto& signal : whole) {
    if (const auto* mark = std::get_if<ovix::SessionMark>(&signal)) check_mark(*mark);
  }
  return 0;
}
