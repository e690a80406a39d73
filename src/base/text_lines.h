// Small readers of the text that other programs print: a shell's answer, a tool's standard
// error, a holder's start-up errors. Bytes only; white space is the ASCII kind.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace ovix {

// `text` without the spaces, tabs, line feeds, carriage returns, form feeds and vertical tabs
// at either end.
std::string_view trim_space(std::string_view text);

// The last line of `text` (lines end at line feeds) that, trimmed, is not empty and satisfies
// `keep` (any such line when `keep` is empty); the trimmed line, or nothing.
std::optional<std::string_view> last_line_that(
    std::string_view text, const std::function<bool(std::string_view line)>& keep = {});

}  // namespace ovix
