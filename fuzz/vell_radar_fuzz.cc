// The messaging tool's radar document as any bytes: reading never crashes, and every view the
// front end takes of a snapshot (needs, seats, asks and their lines, activity order, hub links)
// is computed without a crash. Each decision's decide line, split the way a POSIX shell splits
// single quotes and backslashes outside them, gives back exactly the nonce, choice and channel.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/voice/asks.h"
#include "core/voice/vell_links.h"
#include "core/voice/vell_needs.h"
#include "core/voice/vell_radar.h"
#include "fuzz_check.h"

namespace {

// Words of a line made of unquoted characters, '...' runs and backslash escapes, split on spaces.
std::vector<std::string> split_shell(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '\'') {
      in_word = true;
      const std::size_t end = line.find('\'', i + 1);
      check(end != std::string_view::npos);
      word.append(line.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '\\') {
      check(i + 1 < line.size());
      in_word = true;
      word += line[++i];
    } else {
      in_word = true;
      word += c;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mox;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Vell::Radar radar = Vell::radar(bytes);
  if (const Vell::Refusal* refusal = std::get_if<Vell::Refusal>(&radar)) {
    check(refusal->line().find('\n') == std::string::npos);
  } else {
    const Vell::Snapshot& snapshot = std::get<Vell::Snapshot>(radar);
    (void)Vell::seats(snapshot);
    (void)snapshot.byActivity();
    (void)snapshot.attentionLabel();
    const std::vector<Asks::VellAsk> asks = Asks::vell(snapshot);
    (void)Asks::pillText(static_cast<std::int64_t>(asks.size()), 0,
                         Asks::VellState::read(Asks::unknownChannels(snapshot)));
    for (const Vell::Need& need : Vell::needs(snapshot)) {
      if (!need.decision) continue;
      const std::string choice = need.decision->choices.empty() ? need.title : need.decision->choices[0];
      const std::string line = Vell::decideLine(*need.decision, choice, need.channel);
      const std::vector<std::string> expected = {"vell",     "decide", "--nonce",   need.decision->nonce,
                                                 "--choice", choice,   "--channel", need.channel};
      check(split_shell(line) == expected);
      (void)Asks::line({need.channel, need.title, need.decision->authority, need.decision->escalated,
                        need.decision->nonce});
      (void)Vell::webURL(Vell::webBase(std::nullopt, std::string(bytes)), need.channel);
    }
  }
  (void)Vell::doctorFix(bytes);
  return 0;
}
