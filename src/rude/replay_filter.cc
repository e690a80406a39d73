#include "rude/replay_filter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "rude/osc.h"

namespace ovix {
namespace {

constexpr char kEnq = 0x05;

bool is_window_report(std::uint32_t op) {
  switch (op) {
    case 11: case 13: case 14: case 15: case 16: case 18: case 19: case 20: case 21:
      return true;
    default:
      return false;
  }
}

// The final bytes of a CSI that may be left out: every other CSI (colours, cursor moves, mode
// sets) is passed by one look at this table.
constexpr std::array<bool, 128> kMayDrop = [] {
  std::array<bool, 128> table{};
  for (const char c : {'n', 'c', 'x', 'q', 'u', 'p', 'w', 'y', 'm', 'S', 't'}) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}();

bool csi_drops(const TermToken& t) {
  if (!kMayDrop[static_cast<unsigned char>(t.final) & 0x7F]) return false;
  if (t.final == 'm') return t.marker == '?';
  switch (t.final) {
    case 'n': return t.marker != '>';
    case 'c': return true;
    case 'x': return t.intermediate_count == 0;
    case 'q': return t.marker == '>';
    case 'u': return t.marker == '?' || t.intermediates_are("$");
    case 'p':
    case 'w': return t.intermediates_are("$");
    case 'y': return t.intermediates_are("*");
    case 'm':
    case 'S': return t.marker == '?';
    case 't':
      return t.marker == 0 && t.intermediate_count == 0 && is_window_report(t.param(0, 0));
    default: return false;
  }
}

// Whether one of the fields of `text`, split at ";", is exactly "?".
bool has_question_field(std::string_view text) {
  for (;;) {
    const std::size_t semi = text.find(';');
    if (text.substr(0, semi) == "?") return true;
    if (semi == std::string_view::npos) return false;
    text.remove_prefix(semi + 1);
  }
}

bool osc_data_drops(std::string_view data) {
  const std::size_t semi = data.find(';');
  const std::int64_t number = osc_number(data.substr(0, semi));
  const std::string_view rest =
      semi == std::string_view::npos ? std::string_view() : data.substr(semi + 1);
  switch (number) {
    case 9: case 52: case 99: case 777: return true;
    case 50: return rest.starts_with('?');
    case 1337: return rest.starts_with("Report");
    case 4: case 5: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17:
    case 18: case 19:
      return has_question_field(rest);
    default: return false;
  }
}

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20; }

bool osc_drops(std::string_view data) {
  // A terminal passes over controls inside the string: "11;\r?" asks as "11;?" does.
  if (std::none_of(data.begin(), data.end(), is_control)) return osc_data_drops(data);
  std::string read(data);
  std::erase_if(read, is_control);
  return osc_data_drops(read);
}

// The graphics protocol's query: "G", then comma-separated keys up to ";" (the payload after it).
bool is_graphics_query(std::string_view data) {
  if (!data.starts_with('G')) return false;
  std::string_view keys = data.substr(1, data.find(';') - 1);
  for (;;) {
    const std::size_t comma = keys.find(',');
    if (keys.substr(0, comma) == "a=q") return true;
    if (comma == std::string_view::npos) return false;
    keys.remove_prefix(comma + 1);
  }
}

// The replay being made: what is kept of `kept` from `from` on. Every byte before `copied` has
// been appended or passed over; bytes are appended only once their fate is known.
class Replay {
 public:
  Replay(std::string_view kept, std::size_t from) : kept_(kept), copied_(from) {
    out_.reserve(kept.size() - from);
  }
  void drop(std::uint64_t from, std::uint64_t to) {
    keep_until(from);
    copied_ = std::max<std::uint64_t>(copied_, to);
  }
  std::string finish() {
    keep_until(kept_.size());
    return std::move(out_);
  }

 private:
  void keep_until(std::uint64_t to) {
    if (to > copied_) out_.append(kept_.data() + copied_, to - copied_);
    copied_ = std::max(copied_, to);
  }

  std::string_view kept_;
  std::uint64_t copied_;
  std::string out_;
};

// replay_drops, inlined where the filter asks it of every token.
[[gnu::always_inline]] inline bool drops(const TermToken& t) {
  // CSIs first, without a table of jumps: they are most of what output holds.
  if (t.kind == TokenKind::csi) return !t.ignored && csi_drops(t);
  switch (t.kind) {
    case TokenKind::control: return t.final == kEnq;
    case TokenKind::esc: return t.final == 'Z' && t.intermediate_count == 0;
    case TokenKind::dcs:
      return !t.ignored && t.marker == 0 && t.param_count == 0 && t.final == 'q' &&
             (t.intermediates_are("$") || t.intermediates_are("+"));
    case TokenKind::osc: return osc_drops(t.data);
    case TokenKind::apc: return is_graphics_query(t.data);
    case TokenKind::csi:
    case TokenKind::sos:
    case TokenKind::pm: return false;
  }
  return false;
}

}  // namespace

bool replay_drops(const TermToken& t) { return drops(t); }

std::string filter_replay(std::string_view kept, std::size_t replay_from) {
  replay_from = std::min(replay_from, kept.size());
  Replay replay(kept, replay_from);
  TermTokenizer tokens({.sequences = true, .ground_controls = {kEnq, 0}});
  tokens.feed(kept);
  // The run of sequences each cut short by the next one's ESC, from where it begins, and the
  // controls carried out inside it: its fate is known once a sequence of it ends otherwise.
  std::optional<std::uint64_t> run;
  std::vector<std::uint64_t> carried_out;
  // A run that stays loses only the ENQs inside it; one that goes keeps the other controls.
  const auto drop_enqs = [&] {
    for (const std::uint64_t at : carried_out) {
      if (kept[at] == kEnq) replay.drop(at, at + 1);
    }
  };
  const auto drop_run = [&](std::uint64_t to) {
    std::uint64_t from = *run;
    for (const std::uint64_t at : carried_out) {
      if (kept[at] == kEnq) continue;
      replay.drop(from, at);
      from = at + 1;
    }
    replay.drop(from, to);
  };
  while (const TermToken* t = tokens.next()) {
    if (t->kind == TokenKind::control) {
      if (t->nested) {
        carried_out.push_back(t->begin);
      } else if (drops(*t)) {
        replay.drop(t->begin, t->end);
      }
      continue;
    }
    if (!run) run = t->begin;
    if (t->begin < replay_from || drops(*t)) {
      drop_run(t->end);
    } else if (t->end_how == TokenEnd::cut) {
      continue;
    } else {
      drop_enqs();
    }
    run.reset();
    carried_out.clear();
  }
  if (tokens.state() != TermTokenizer::State::ground && tokens.open_since() < replay_from) {
    if (!run) run = tokens.open_since();
    drop_run(kept.size());
  } else {
    drop_enqs();
  }
  return replay.finish();
}

}  // namespace ovix
