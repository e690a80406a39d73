// A token as one line of text, for tables of expected tokens: its kind, its fields, how it
// ended when not by its final byte, and its byte range ("csi ? 1;1049 h @0-10").
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

#include "rude/term_tokens.h"

namespace ovix {

// Builds the line from left to right: the kind's word, the fields that kind uses, then how the
// token ended and its range. A DCS goes through both the header branch and the string part, so its
// parameters and final byte come before its quoted data.
inline std::string token_text(const TermToken& t, bool with_nested = true) {
  static const char* const kKinds[] = {"control", "esc", "csi", "osc", "dcs", "sos", "pm", "apc"};
  // The kind is the index, so the words must stay in the order of TokenKind's values.
  std::string out = kKinds[static_cast<int>(t.kind)];
  const auto hex = [](char c) {
    char buf[8];
    // Without the cast, a signed char 0xC3 would widen to FFFFFFC3.
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(c));
    return std::string(buf);
  };
  if (t.kind == TokenKind::control) {
    out += " " + hex(t.final);
    if (t.nested && with_nested) out += " nested";
  } else if (t.kind == TokenKind::esc || t.kind == TokenKind::csi || t.kind == TokenKind::dcs) {
    if (t.marker) out += std::string(" ") + t.marker;
    if (t.param_count > 0) {
      out += " ";
      for (std::size_t i = 0; i < t.param_count; ++i) {
        if (i > 0) out += ";";
        // An empty parameter still keeps its semicolon: ESC [ ; 5 H gives ";5".
        if (t.params[i] != TermToken::kDefault) out += std::to_string(t.params[i]);
      }
    }
    if (t.subparams) out += " sub";
    if (t.intermediate_count > 0) {
      const std::size_t kept = std::min<std::size_t>(t.intermediate_count, 2);
      out += " '" + std::string(t.intermediates.data(), kept) + "'";
      // Three intermediates print as two quoted bytes followed by 3.
      if (t.intermediate_count > 2) out += std::to_string(t.intermediate_count);
    }
    if (t.ignored) out += " ignored";
    if (t.final) out += std::string(" ") + t.final;
  }
  if (t.is_string()) {
    out += " '";
    for (const char c : t.data) {
      const auto b = static_cast<unsigned char>(c);
      if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else if (b < 0x20 || b >= 0x7F || c == '\\' || c == '\'') {
        // Escaping the quote and backslash too keeps data distinct from the delimiters and
        // escapes.
        out += "\\x" + hex(c);
      } else {
        out += c;
      }
    }
    out += "'";
    if (t.data_size != t.data.size()) out += " of " + std::to_string(t.data_size);
  }
  if (t.end_how == TokenEnd::cut) out += " cut";
  if (t.end_how == TokenEnd::cancelled) out += " cancelled";
  return out + " @" + std::to_string(t.begin) + "-" + std::to_string(t.end);
}

}  // namespace ovix
