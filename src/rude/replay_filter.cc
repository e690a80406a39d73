#include "rude/replay_filter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "rude/osc.h"

namespace ovix {
namespace {

constexpr char kBel = 0x07;

// The controls that draw or move: text to the tokenizer, which reports only the others.
constexpr std::uint32_t kTextControls = control_bits({0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D});
// Kept where they come: those, and the shifts, which the replay's state follows.
constexpr std::uint32_t kKeptControls = kTextControls | control_bits({0x0E, 0x0F});

bool keeps_control(char c) { return (kKeptControls >> (static_cast<unsigned char>(c) & 0x1F)) & 1; }

constexpr std::array<bool, 128> finals(std::string_view kept) {
  std::array<bool, 128> table{};
  for (const char c : kept) table[static_cast<unsigned char>(c)] = true;
  return table;
}

// CSIs without marker or intermediates that move, erase, insert, delete, scroll, repeat, set tab
// stops, attributes, margins and modes, save and restore the cursor.
constexpr std::array<bool, 128> kPlainCsiKept = finals("@ABCDEFGHIJKLMPSTXZ`abdefghjklmrsu");

// Erase in display, of what is below, above or all of the screen: 3 erases the scrollback.
bool erases_only_the_screen(const TermToken& t) { return t.param_count <= 1 && t.param(0, 0) <= 2; }

bool keeps_marked_csi(const TermToken& t) {
  const char f = t.final;
  switch (t.marker) {
    case '?':  // modes, their save and restore, selective erases, tab stops every 8 columns
      if (f == 'J') return erases_only_the_screen(t);
      return f == 'h' || f == 'l' || f == 's' || f == 'r' || f == 'K' || f == 'W';
    case '>':  // key modifier options, keyboard flag pushes
      return f == 'm' || f == 'n' || f == 'u';
    case '<':  // keyboard flag pops
    case '=':  // keyboard flags set
      return f == 'u';
    default:
      return false;
  }
}

// With one intermediate: cursor style, column shifts, soft reset, character protection,
// rectangle operations, column insert and delete, the attribute stack.
bool keeps_csi_with_intermediate(const TermToken& t) {
  const char f = t.final;
  switch (t.intermediates[0]) {
    case ' ': return f == 'q' || f == '@' || f == 'A';
    case '!': return f == 'p';
    case '"': return f == 'q';
    case '$': return f == 'x' || f == 'z' || f == '{' || f == 'v' || f == 'r' || f == 't';
    case '*': return f == 'x';
    case '\'': return f == '}' || f == '~';
    case '#': return f == '{' || f == '}' || f == 'p' || f == 'q';
    default: return false;
  }
}

[[gnu::always_inline]] inline bool keeps_csi(const TermToken& t) {
  if (t.ignored) return false;
  // Modes and keyboard flags take no sub-parameters: a terminal may read such a sequence any
  // way, and the replay's count of what it set would be wrong.
  if (t.subparams && (t.final == 'h' || t.final == 'l' || t.final == 'u')) return false;
  if (t.marker == 0 && t.intermediate_count == 0) {
    const auto f = static_cast<unsigned char>(t.final);
    if (!kPlainCsiKept[f & 0x7F]) return false;
    switch (f) {
      case 'J': return erases_only_the_screen(t);
      case 'T': return t.param_count <= 1;  // with more, it starts mouse highlighting
      case 'u': return t.param_count == 0;  // the cursor restored
      default: return true;
    }
  }
  if (t.intermediate_count == 0) return keeps_marked_csi(t);
  return t.marker == 0 && t.intermediate_count == 1 && keeps_csi_with_intermediate(t);
}

bool keeps_esc(const TermToken& t) {
  if (t.intermediate_count == 0) {
    // Save and restore, index, next line, reverse index, tab stop, keypad, back and forward
    // index, single and locking shifts.
    return t.final != 0 &&
           std::string_view("78DEMH=>69NOno|}~").find(t.final) != std::string_view::npos;
  }
  if (charset_designated(t) >= 0) return true;
  // Double height and width lines, and the alignment pattern.
  return t.intermediates_are("#") &&
         std::string_view("34568").find(t.final) != std::string_view::npos;
}

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20; }

// Whether one of the fields of `text`, split at ";", is exactly `want`.
bool has_field(std::string_view text, std::string_view want) {
  for (;;) {
    const std::size_t semi = text.find(';');
    if (text.substr(0, semi) == want) return true;
    if (semi == std::string_view::npos) return false;
    text.remove_prefix(semi + 1);
  }
}

// Whether the arguments of an inline-file string ("name=..;inline=1:payload") show it in place.
bool shows_in_place(std::string_view arguments) {
  return has_field(arguments.substr(0, arguments.find(':')), "inline=1");
}

// What the replay does with an OSC string, judged by its whole data as a terminal reads it. A
// file sent in parts is judged by its first: the parts of one shown in place stay.
enum class OscFate { drop, keep, file_start, file_part, file_end };

OscFate osc_fate(std::string_view data) {
  const auto [number, rest] = osc_parts(data);
  switch (number) {
    case 0: case 1: case 2: case 7: case 8: case 133: case 104:
    case 110: case 111: case 112: case 113: case 114: case 115: case 116: case 117: case 118:
    case 119:
      return OscFate::keep;
    case 4: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18:
    case 19:
      return has_field(rest, "?") ? OscFate::drop : OscFate::keep;
    case 1337:
      if (rest.starts_with("File=") && shows_in_place(rest.substr(5))) return OscFate::keep;
      if (rest.starts_with("MultipartFile=")) {
        return shows_in_place(rest.substr(14)) ? OscFate::file_start : OscFate::drop;
      }
      if (rest.starts_with("FilePart=")) return OscFate::file_part;
      if (rest == "FileEnd") return OscFate::file_end;
      return OscFate::drop;
    default:
      return OscFate::drop;
  }
}

// A terminal passes over controls inside the string: "11;\r?" asks as "11;?" does.
OscFate judge_osc(std::string_view data) {
  if (std::none_of(data.begin(), data.end(), is_control)) return osc_fate(data);
  std::string read(data);
  std::erase_if(read, is_control);
  return osc_fate(read);
}

// The graphics protocol: "G", comma-separated keys up to ";", then the payload.
struct GraphicsCommand {
  bool query = false;
  bool quiet = false;  // q=2: the terminal answers nothing
};

GraphicsCommand read_graphics(std::string_view data) {
  GraphicsCommand command;
  std::string_view keys = data.substr(1, data.find(';') - 1);
  for (;;) {
    const std::size_t comma = keys.find(',');
    const std::string_view key = keys.substr(0, comma);
    if (key == "a=q") command.query = true;
    if (key.starts_with("q=")) command.quiet = key == "q=2";
    if (comma == std::string_view::npos) return command;
    keys.remove_prefix(comma + 1);
  }
}

bool is_sixel(const TermToken& t) {
  return !t.ignored && t.final == 'q' && t.marker == 0 && t.intermediate_count == 0;
}

// "CSI ? modes h" without the modes that answer when set; empty when none is left.
std::string without_answering_modes(const TermToken& t) {
  std::string kept;
  for (std::size_t i = 0; i < t.param_count; ++i) {
    const std::uint32_t mode = t.params[i];
    if (mode == TermToken::kDefault) continue;
    if (dec_answers_when_set(static_cast<std::uint16_t>(mode))) continue;
    kept += kept.empty() ? "\x1b[?" : ";";
    kept += std::to_string(mode);
  }
  return kept.empty() ? kept : kept + "h";
}

bool sets_answering_mode(const TermToken& t) {
  if (t.final != 'h' || t.marker != '?' || t.intermediate_count != 0) return false;
  for (std::size_t i = 0; i < t.param_count; ++i) {
    if (t.params[i] != TermToken::kDefault &&
        dec_answers_when_set(static_cast<std::uint16_t>(t.params[i]))) {
      return true;
    }
  }
  return false;
}

bool is_keyboard_pop(const TermToken& t) {
  return t.final == 'u' && t.marker == '<' && t.intermediate_count == 0;
}

// What a replay may give a terminal: never a mode that answers when set.
void forget_answering_modes(TermModes& modes) {
  std::erase_if(modes.dec, [](std::uint16_t mode) { return dec_answers_when_set(mode); });
}

bool is_full_reset(const TermToken& t) {
  return t.kind == TokenKind::esc && t.final == 'c' && t.intermediate_count == 0;
}

// The replay being made of the window: every byte before `copied` has been appended or passed
// over; bytes are appended only once their fate is known. Offsets are the stream's.
class Replay {
 public:
  Replay(std::string_view window, std::uint64_t base, std::uint64_t start)
      : window_(window), base_(base), copied_(start) {
    out_.reserve(window.size() + 256);
  }
  void append(std::string_view text) { out_ += text; }
  void drop(std::uint64_t from, std::uint64_t to) {
    keep_until(from);
    copied_ = std::max(copied_, to);
  }
  // What is made so far, once everything before `at` is in.
  std::size_t size_at(std::uint64_t at) {
    keep_until(at);
    return out_.size();
  }
  std::string_view bytes(std::uint64_t from, std::uint64_t to) const {
    return window_.substr(from - base_, to - from);
  }
  std::string finish() {
    keep_until(base_ + window_.size());
    return std::move(out_);
  }

 private:
  void keep_until(std::uint64_t to) {
    if (to > copied_) out_.append(window_.data() + (copied_ - base_), to - copied_);
    copied_ = std::max(copied_, to);
  }

  std::string_view window_;
  std::uint64_t base_;
  std::uint64_t copied_;
  std::string out_;
};

// The filter over the window, once the state in front has been written.
class Filter {
 public:
  Filter(Replay& replay, TermModes shown) : replay_(replay), shown_(std::move(shown)) {}

  void control(const TermToken& t) {
    if (t.nested) {
      nested_.push_back(t.begin);
    } else if (keeps_control(t.final)) {
      take_token(shown_, t);
    } else {
      replay_.drop(t.begin, t.end);
    }
  }

  void sequence(const TermToken& t) {
    if (t.end_how != TokenEnd::done) {
      drop(t);
    } else if (t.kind == TokenKind::csi) {
      csi(t);
    } else if (t.kind == TokenKind::esc) {
      esc(t);
    } else if (t.kind == TokenKind::osc) {
      osc(t);
    } else if (t.kind == TokenKind::dcs && is_sixel(t)) {
      keep(t);
    } else if (t.kind == TokenKind::apc && t.data.starts_with('G')) {
      graphics(t);
    } else {
      drop(t);
    }
    nested_.clear();
  }

 private:
  void csi(const TermToken& t) {
    if (!keeps_csi(t)) return drop(t);
    if (sets_answering_mode(t)) {
      replace(t, without_answering_modes(t));
      forget_answering_modes(shown_);
      return;
    }
    if (is_keyboard_pop(t) && std::max<std::uint32_t>(t.param(0, 1), 1) > shown_.keyboard_pushes) {
      const std::uint8_t held = shown_.keyboard_pushes;
      if (held == 0) return drop(t);
      replace(t, "\x1b[<" + std::to_string(held) + "u");
      return;
    }
    keep(t);
  }

  void esc(const TermToken& t) {
    if (is_full_reset(t)) return full_reset(t);
    if (keeps_esc(t)) return keep(t);
    drop(t);
  }

  // Once what the replay set is undone, a later reset with nothing kept since has nothing to do.
  void full_reset(const TermToken& t) {
    drop(t);
    const std::size_t made = replay_.size_at(t.end);
    if (made == reset_made_) return;
    replay_.append(modes_resetting(shown_) + "\x1b[0m\x1b[H\x1b[2J");
    take_token(shown_, t);
    reset_made_ = replay_.size_at(t.end);
  }

  void osc(const TermToken& t) {
    switch (judge_osc(string_data(t))) {
      case OscFate::keep:
        return keep(t);
      case OscFate::file_start:
        file_parts_ = true;
        return keep(t);
      case OscFate::file_part:
        return file_parts_ ? keep(t) : drop(t);
      case OscFate::file_end:
        if (!file_parts_) return drop(t);
        file_parts_ = false;
        return keep(t);
      case OscFate::drop:
        return drop(t);
    }
  }

  void graphics(const TermToken& t) {
    const std::string_view data = string_data(t);
    const GraphicsCommand command = read_graphics(data);
    if (command.query) return drop(t);
    if (command.quiet) return keep(t);
    // Quiet, so that the terminal answers nothing: "q=2" joins the keys.
    const std::size_t keys_end = std::min(data.find(';'), data.size());
    std::string quiet = "\x1b_";
    quiet += data.substr(0, keys_end);
    quiet += keys_end > 1 ? ",q=2" : "q=2";
    quiet += data.substr(keys_end);
    quiet += "\x1b\\";
    replace(t, quiet);
  }

  // A string's whole data, from the window: what comes after its opener (which bytes the
  // terminal passes over may lengthen), up to its terminator.
  std::string_view string_data(const TermToken& t) const {
    const std::uint64_t terminator = replay_.bytes(t.end - 1, t.end)[0] == kBel ? 1 : 2;
    const std::uint64_t data_end = t.end - terminator;
    return replay_.bytes(data_end - t.data_size, data_end);
  }

  // Kept, without the controls carried out inside it that are not kept.
  void keep(const TermToken& t) {
    for (const std::uint64_t at : nested_) {
      const char c = replay_.bytes(at, at + 1)[0];
      if (!keeps_control(c)) {
        replay_.drop(at, at + 1);
      } else {
        take_control(c, at);
      }
    }
    take_token(shown_, t);
  }

  // Gone, but for the controls carried out inside it that are kept.
  void drop(const TermToken& t) {
    std::uint64_t from = t.begin;
    for (const std::uint64_t at : nested_) {
      const char c = replay_.bytes(at, at + 1)[0];
      if (!keeps_control(c)) continue;
      replay_.drop(from, at);
      take_control(c, at);
      from = at + 1;
    }
    replay_.drop(from, t.end);
  }

  void replace(const TermToken& t, std::string_view with) {
    drop(t);
    replay_.size_at(t.end);
    replay_.append(with);
    take_token(shown_, t);
  }

  void take_control(char c, std::uint64_t at) {
    TermToken control;
    control.kind = TokenKind::control;
    control.final = c;
    control.begin = at;
    control.end = at + 1;
    take_token(shown_, control);
  }

  Replay& replay_;
  TermModes shown_;  // what the viewer's terminal has been given so far
  std::vector<std::uint64_t> nested_;  // controls carried out inside the sequence being read
  bool file_parts_ = false;            // inside a file shown in place, sent in parts
  std::size_t reset_made_ = static_cast<std::size_t>(-1);
};

// The filter's view of the stream: every control that is not text is reported.
constexpr TermTokenizerOptions kFilterTokens{.sequences = true,
                                             .ground_controls = ~kTextControls};

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string make_replay(const TermModeTracker& before, std::string_view window) {
  TermTokenizer tokens = before.tokens.clone(kFilterTokens);
  TermModes state = before.modes;
  const std::uint64_t base = tokens.fed();
  const bool inside = tokens.state() != TermTokenizer::State::ground;
  tokens.feed(window);
  std::uint64_t start = base;
  if (inside) {
    // The sequence the window's start cuts goes whole, and what it set is in the state; so does
    // the next when an ESC just before the window cut the first short.
    start = base + window.size();
    while (const TermToken* t = tokens.next()) {
      take_token(state, *t);
      if (t->kind == TokenKind::control && t->nested) continue;
      if (tokens.state() == TermTokenizer::State::ground || tokens.open_since() >= base) {
        start = std::max(t->end, base);
        break;
      }
    }
  }
  Replay replay(window, base, start);
  // What the viewer's terminal is given: never a mode that answers when set, and no colours,
  // which the state does not carry.
  TermModes shown = state;
  forget_answering_modes(shown);
  shown.palette = false;
  shown.dynamic_colours = 0;
  const std::string setting = modes_setting(shown);
  replay.append(setting);
  Filter filter(replay, std::move(shown));
  while (const TermToken* t = tokens.next()) {
    if (t->kind == TokenKind::control) {
      filter.control(*t);
    } else {
      filter.sequence(*t);
    }
  }
  std::string out = replay.finish();
  // A character cut by the start: its last bytes alone would draw a stray cell (as would more
  // of them, which belong to no character).
  std::size_t cut = 0;
  while (setting.size() + cut < out.size() && is_continuation(out[setting.size() + cut])) ++cut;
  out.erase(setting.size(), cut);
  return out;
}

std::string filter_replay(std::string_view kept, std::size_t replay_from) {
  replay_from = std::min(replay_from, kept.size());
  TermModeTracker before;
  track_term_modes(before, kept.substr(0, replay_from));
  return make_replay(before, kept.substr(replay_from));
}

}  // namespace ovix
