// The rows of an agent tool's JSONL transcript: one JSON object a line, numbered from 1 over the
// non-empty lines. A line that is not a JSON object is left out but keeps its number, so a row's
// number is its ordinal among the non-empty lines (blank lines are neither kept nor counted).
// The transcript feed, the session summary and the display items read transcripts in this form.
//
// Besides the list itself, the walk is offered row by row (forEachRow), so a reader of a large
// transcript holds one parsed row at a time, and the line split and the time stamp rule that
// the readers of transcripts share live here. Nothing reads a file. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_fields.h"

namespace mox::AgentStream {

struct Row {
  std::int64_t n = 0;  // ordinal among the non-empty lines, from 1
  nlohmann::json d;    // the line's object
  friend bool operator==(const Row&, const Row&) = default;
};

// How a carriage return right before a line feed is read: as the end of a line like any line
// feed (rows), or as one character with it that splits nothing (the readers of a transcript's
// end that are told so: the pending call and the context gauge).
enum class CrLf { splits, joins };

// Calls fn(line) for every non-empty piece of `text` between line feeds, in order. A CR stays
// part of its line: only "\n" splits.
template <typename Fn>
void forEachLine(std::string_view text, Fn&& fn, CrLf crlf = CrLf::splits) {
  std::size_t at = 0;
  std::size_t from = 0;  // where the search for the line's end goes on
  while (at < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    if (end < text.size() && crlf == CrLf::joins && end > at && text[end - 1] == '\r') {
      from = end + 1;
      continue;
    }
    if (end > at) fn(text.substr(at, end - at));
    at = from = end + 1;
  }
}

// Calls fn(n, object) for every row of `jsonl`, in text order.
template <typename Fn>
void forEachRow(std::string_view jsonl, Fn&& fn) {
  std::int64_t n = 0;
  forEachLine(jsonl, [&](std::string_view line) {
    ++n;
    if (std::optional<nlohmann::json> object = ovix::json::parse_object(line)) fn(n, std::move(*object));
  });
}

std::vector<Row> rows(std::string_view jsonl);

// The time of a row: its "timestamp" when that is an internet date-time with a fraction of a
// second ("2025-06-01T10:20:30.123Z"), in seconds since the epoch; a stamp without the fraction,
// or anything else, gives none.
std::optional<double> rowTime(const nlohmann::json& row);
std::optional<double> stampTime(std::string_view stamp);

}  // namespace mox::AgentStream
