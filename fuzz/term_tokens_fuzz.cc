// Terminal output arrives in reads of any size. Whatever the bytes and wherever the reads end,
// the tokenizer reports, read in pieces, the tokens it reports read whole, with the same fields
// and data; every token's range lies within the bytes read, after the one before it began, and
// holds its data; the bounds hold; reading CSIs as ground (sequences not asked for) gives the
// same strings and bells; and a copy of the tokenizer taken between reads reads on as it would.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "rude/term_tokens.h"
#include "split_reads.h"

namespace {

using ovix::TermToken;
using ovix::TokenKind;

// A token copied out of the tokenizer, which reuses its own.
struct Seen {
  TermToken token;
  std::string data;
};

bool same(const Seen& a, const Seen& b, bool nested_counts = true) {
  const TermToken& x = a.token;
  const TermToken& y = b.token;
  if (x.kind != y.kind || x.end_how != y.end_how || x.ignored != y.ignored ||
      x.subparams != y.subparams || x.marker != y.marker || x.final != y.final ||
      x.intermediate_count != y.intermediate_count || x.param_count != y.param_count ||
      x.begin != y.begin || x.end != y.end || x.data_size != y.data_size || a.data != b.data) {
    return false;
  }
  if (nested_counts && x.nested != y.nested) return false;
  for (std::size_t i = 0; i < std::min<std::size_t>(x.intermediate_count, 2); ++i) {
    if (x.intermediates[i] != y.intermediates[i]) return false;
  }
  for (std::size_t i = 0; i < x.param_count; ++i) {
    if (x.params[i] != y.params[i]) return false;
  }
  return true;
}

bool same(const std::vector<Seen>& a, const std::vector<Seen>& b, bool nested_counts = true) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i], b[i], nested_counts)) return false;
  }
  return true;
}

void read_into(ovix::TermTokenizer& tokenizer, std::string_view read, std::vector<Seen>& out) {
  const std::string copy(read);  // gone once read
  tokenizer.feed(copy);
  while (const TermToken* t = tokenizer.next()) out.push_back({*t, std::string(t->data)});
  // Nothing more from the same read.
  check(tokenizer.next() == nullptr);
}

void check_token(const Seen& s, std::string_view stream) {
  const TermToken& t = s.token;
  check(t.begin < t.end);
  check(t.end <= stream.size());
  check(t.param_count <= TermToken::kMaxParams);
  for (std::size_t i = 0; i < t.param_count; ++i) {
    check(t.params[i] == TermToken::kDefault || t.params[i] <= TermToken::kParamMax);
  }
  if (t.kind == TokenKind::control) {
    check(t.end == t.begin + 1 && stream[t.begin] == t.final);
    return;
  }
  check(stream[t.begin] == '\x1b');
  if (t.is_string()) {
    check(s.data.size() == std::min<std::uint64_t>(t.data_size, ovix::kStringKept));
    check(t.data_size <= t.end - t.begin);
    // The data is the bytes before the terminator (BEL, ST) or before the byte that cut it.
    const std::size_t terminator =
        t.end_how != ovix::TokenEnd::done ? 0 : stream[t.end - 1] == '\x07' ? 1 : 2;
    const std::uint64_t data_begin = t.end - terminator - t.data_size;
    check(stream.substr(data_begin, s.data.size()) == s.data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::vector<std::size_t> sizes = read_sizes(in);
  const std::string stream = in.ConsumeRemainingBytesAsString();
  const ovix::TermTokenizerOptions all{.sequences = true,
                                       .ground_controls = ovix::control_bits({0x07, 0x05})};

  ovix::TermTokenizer whole_tokens(all);
  std::vector<Seen> whole;
  read_into(whole_tokens, stream, whole);
  std::uint64_t last_end = 0;
  for (const Seen& s : whole) {
    check_token(s, stream);
    // Tokens come as their last byte arrives (a control carried out inside a sequence before
    // that sequence, which began before it).
    check(s.token.end >= last_end);
    last_end = s.token.end;
  }

  ovix::TermTokenizer split_tokens(all);
  std::vector<Seen> split;
  for (std::string_view read : split_reads(stream, sizes)) read_into(split_tokens, read, split);
  check(same(split, whole));
  check(split_tokens.state() == whole_tokens.state());

  // Strings only, BEL only: the same strings and bells, read whole or in pieces.
  const ovix::TermTokenizerOptions strings{.sequences = false,
                                           .ground_controls = ovix::control_bits({0x07})};
  std::vector<Seen> want;
  for (const Seen& s : whole) {
    if (s.token.is_string() || (s.token.kind == TokenKind::control && s.token.final == 0x07)) {
      want.push_back(s);
    }
  }
  ovix::TermTokenizer lazy_tokens(strings);
  std::vector<Seen> lazy;
  for (std::string_view read : split_reads(stream, sizes)) read_into(lazy_tokens, read, lazy);
  std::erase_if(lazy, [](const Seen& s) {
    return s.token.kind == TokenKind::control && s.token.final != 0x07;
  });
  check(same(lazy, want, /*nested_counts=*/false));

  // Every C0 control asked for (looked for by class rather than by byte), read in pieces by a
  // copy taken before each read: the same tokens, and beside the controls in ground the same as
  // with two controls asked for.
  const ovix::TermTokenizerOptions controls{.sequences = true, .ground_controls = 0xFFFFFFFF};
  ovix::TermTokenizer copied(controls);
  std::vector<Seen> every;
  for (std::string_view read : split_reads(stream, sizes)) {
    ovix::TermTokenizer next = copied.clone();
    copied = std::move(next);
    read_into(copied, read, every);
  }
  std::erase_if(every, [](const Seen& s) {
    return s.token.kind == TokenKind::control && !s.token.nested && s.token.final != 0x07 &&
           s.token.final != 0x05;
  });
  check(same(every, whole));
  check(copied.state() == whole_tokens.state());

  // Only some CSIs reported: the same tokens, less the other CSIs that came whole.
  const ovix::TermTokenizerOptions few{.sequences = true,
                                       .ground_controls = ovix::control_bits({0x07, 0x05}),
                                       .csi_finals = ovix::csi_final_bits("hlmq"),
                                       .csi_marked_finals = ovix::csi_final_bits("hu")};
  ovix::TermTokenizer few_tokens(few);
  std::vector<Seen> fewer;
  for (std::string_view read : split_reads(stream, sizes)) read_into(few_tokens, read, fewer);
  std::vector<Seen> reported = whole;
  std::erase_if(reported, [&](const Seen& s) {
    if (s.token.kind != TokenKind::csi || s.token.end_how != ovix::TokenEnd::done) return false;
    const std::uint64_t finals = s.token.marker != 0 ? few.csi_marked_finals : few.csi_finals;
    return ((finals >> (s.token.final - 0x40)) & 1) == 0;
  });
  check(same(fewer, reported));
  check(few_tokens.state() == whole_tokens.state());
  return 0;
}
