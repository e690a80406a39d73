// The compose box's readers on arbitrary bytes: fences, syntax tokens, the completion reader
// (word, own completion and zsh output), text preparation, the slash catalog scan and the spell
// shield. None may crash or hang, and what they hand out must hold together: tokens in order,
// inside the text and apart; blocks in order with their bodies inside the lines; words that are
// a suffix of the text; candidates each once; prepared text free of controls; ranges merged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "base/text/char_class.h"
#include "base/text/utf16.h"
#include "base/utf8.h"
#include "core/compose/sarn_text.h"
#include "core/compose/shell_complete.h"
#include "core/compose/slash_catalog.h"
#include "core/compose/spell_shield.h"
#include "core/screen/screen_text.h"
#include "core/text/markdown_fence.h"
#include "core/text/syntax.h"
#include "fuzz_check.h"

namespace {

void fences(const std::string& text) {
  std::vector<std::string> lines;
  for (std::string_view line : mox::ScreenText::split(text)) lines.emplace_back(line);
  int64_t after = -1;
  bool unclosed = false;
  for (const auto& b : mox::MarkdownFence::blocks(lines)) {
    check(!unclosed && b.open > after && b.length >= 3);
    check(b.char_ == '`' || b.char_ == '~');
    if (b.close) {
      check(*b.close > b.open && *b.close < static_cast<int64_t>(lines.size()));
      after = *b.close;
    } else {
      unclosed = true;
    }
    check(b.lineCount(lines) >= 0);
    b.body(lines);
  }
}

void tokens(const std::string& text, std::size_t units) {
  for (int l = 0; l <= static_cast<int>(mox::Syntax::Lang::plain); ++l) {
    std::size_t at = 0;
    for (const auto& t : mox::Syntax::tokens(text, static_cast<mox::Syntax::Lang>(l))) {
      check(t.range.begin >= at && t.range.begin < t.range.end && t.range.end <= units);
      at = t.range.end;
    }
  }
}

void completion(const std::string& text, std::size_t units, int64_t limit) {
  if (const auto w = mox::ShellComplete::word(text)) {
    check(w->tokenStart >= 0 && static_cast<std::size_t>(w->tokenStart) <= units);
    check(text.ends_with(w->raw));
  }
  const auto lister = [](const std::string& path)
      -> std::optional<std::vector<std::pair<std::string, bool>>> {
    check(!path.empty());
    return std::vector<std::pair<std::string, bool>>{{".hidden", false}, {"Alpha", true},
                                                     {"alpha 2", false}, {"a\\b", false}};
  };
  if (const auto r = mox::ShellComplete::complete(text, "/w", "/h", {"ls", "less", "x"}, limit,
                                                  lister)) {
    check(r->candidates.size() <= static_cast<std::size_t>(limit < 0 ? 0 : limit) ||
          (r->candidates.size() == 1 && r->candidates[0].name == "~"));
    for (const auto& c : r->candidates) r->replacement(c);
  }
  // The text as zsh's output for a fixed command line.
  if (const auto r = mox::ShellComplete::fromZsh("!git checkout ", text, limit)) {
    check(r->candidates.size() <= static_cast<std::size_t>(limit < 1 ? 1 : limit));
    // Names are told apart as written: "log/" (a folder) and "log" are two candidates.
    std::set<std::pair<std::string, bool>> names;
    for (const auto& c : r->candidates) {
      check(!c.name.empty() && ovix::utf8::is_valid(c.name));
      check(names.insert({c.name, c.isDir}).second);
      c.kind();
    }
  }
  check(mox::ShellComplete::unescape(mox::ShellComplete::escape(text)) == text);
}

void preparation(const std::string& text) {
  const auto p = mox::SarnText::prepare(text);
  check(ovix::utf8::is_valid(p.text));
  ovix::text::for_each_scalar(p.text, [](char32_t c, std::size_t, std::size_t) {
    check(!mox::SarnText::isControl(c) && c != 0x1B);
  });
  check((p.lines == 0) == p.text.empty());
  check(p.kind == mox::SarnText::Kind::shell || p.commands.size() == 1);
  p.badge();
  p.reason();
}

void ranges(const std::vector<mox::SpellShield::Range>& rs, std::size_t units) {
  int64_t end = -1;
  for (const auto& r : rs) {
    check(r.length > 0 && r.location > end && r.location + r.length <= static_cast<int64_t>(units));
    end = r.location + r.length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  const int64_t limit = size == 0 ? 3 : static_cast<int64_t>(data[0] % 8) - 1;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t units = ovix::text::utf16_length(text);

  fences(text);
  tokens(text, units);
  completion(text, units, limit);
  completion("!" + text, units + 1, limit);
  preparation(text);

  for (const auto& c : mox::SlashCatalog::builtins(text)) {
    check(!c.description.empty() && c.name.size() >= 2 && c.source == "claude");
  }
  mox::SlashCatalog::fromMarkdown(text, "f", "s");

  ranges(mox::SpellShield::neverCorrectRanges(text), units);
  mox::SpellShield shield;
  mox::MessagesProvider::Message m;
  m.text = text;
  shield.update("c", nullptr, {m, m});
  shield.ignore(text);
  ranges(shield.protectedRanges(text), units);
  return 0;
}
