// UTF-8 helpers shared by every program: validation, lossy decoding and cutting texts by Unicode
// scalar values. They work on bytes and need no Unicode tables, so the holder can link them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ovix::utf8 {

// Length of the well-formed UTF-8 sequence that starts at `pos`, or 0 when the bytes there are
// not one (overlong forms, surrogates and values above U+10FFFF are not well formed). When it
// is well formed and `scalar` is given, the decoded value is stored there.
std::size_t sequence_at(std::string_view text, std::size_t pos, char32_t* scalar = nullptr);

bool is_valid(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD. A maximal prefix of a valid
// sequence counts as one ill-formed sequence, so "\xE2\x82" gives one replacement character,
// the way most decoders (and the W3C encoding standard) do it.
std::string lossy(std::string_view text);

// Appends the UTF-8 form of `scalar` (which must be a Unicode scalar value).
void append(std::string& out, char32_t scalar);

// Number of scalar values; an ill-formed byte counts as one.
std::size_t count_chars(std::string_view text);

// The first `n` scalar values of `text` (all of it when it has fewer). Never splits a
// sequence; an ill-formed byte counts as one character and is kept as it is.
std::string_view take_chars(std::string_view text, std::size_t n);

}  // namespace ovix::utf8
