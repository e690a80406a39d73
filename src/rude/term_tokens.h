// The one reader of terminal output: the state machine terminals run on what programs print (the
// VT500-series parser: ground, escape, escape intermediate, CSI entry, parameter, intermediate
// and ignore, OSC string, DCS entry, parameter, intermediate, passthrough and ignore, and the
// SOS, PM and APC strings). It tells its consumers (the holder's escape reader, the replay
// filter, the attach's trackers of the modes output leaves set) what each escape sequence is,
// so that none of them reads bytes of its own and all of them agree on where a sequence ends.
//
// How bytes are read, 7-bit forms only, as terminals read them:
//   - ESC anywhere begins a new escape sequence and cuts short the one in progress. Inside a
//     control string (OSC, DCS, SOS, PM, APC), ESC \ is the string terminator (ST); ESC followed
//     by anything else cuts the string short, and that ESC begins the next sequence.
//   - BEL ends any control string, as ST does.
//   - CAN (0x18) and SUB (0x1A) cancel the sequence in progress; they are then controls met in
//     ground.
//   - Any other C0 control inside an escape sequence or a CSI is carried out by the terminal at
//     once, and the sequence goes on: it is reported as a nested control. In a DCS's header it
//     is ignored; inside a control string it is data.
//   - DEL (0x7F) and every byte from 0x80 are ignored inside an escape sequence, a CSI or a DCS
//     header, and are data inside a control string. No byte from 0x80 is a control (8-bit C1
//     forms are not read); in ground they are text.
//   - A private marker ("<", "=", ">" or "?") counts only as the first byte after ESC [ or ESC P;
//     a marker later, or a parameter byte after an intermediate, makes the sequence one that the
//     terminal ignores (reported with `ignored`). ":" separates sub-parameters.
//
// Tokens come out in the order their last byte arrives; a sequence's byte range runs from its
// ESC to its final byte or terminator. Text (every byte in ground that is not part of a token)
// is not reported. The state carries over from one read to the next, so a sequence split
// between reads comes out as if it had arrived whole, with the same fields.
//
// Bounds, since the bytes come from any program: at most kMaxParams parameters are kept (more
// are read and dropped), each saturates at kParamMax, two intermediates are kept (all counted),
// and the first kStringKept bytes of a string's data; its whole length is counted. A string
// read in one piece is reported as a view of that read, without a copy.
//
// One tokenizer per stream, used from one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace ovix {

enum class TokenKind : std::uint8_t {
  control,  // one C0 control byte (`final`)
  esc,      // ESC, intermediates, final byte; a lone ESC cut short has no final (0)
  csi,      // ESC [ marker, parameters, intermediates, final byte
  osc,      // ESC ] data
  dcs,      // ESC P marker, parameters, intermediates, final byte, data
  sos,      // ESC X data
  pm,       // ESC ^ data
  apc,      // ESC _ data
};

// How a sequence ended.
enum class TokenEnd : std::uint8_t {
  done,       // its final byte, or a string's terminator (BEL or ST), came
  cut,        // an ESC came first and began the next sequence; the range ends before that ESC
  cancelled,  // a CAN or SUB came first; the range ends before it
};

struct TermToken {
  static constexpr std::size_t kMaxParams = 32;
  static constexpr std::uint32_t kParamMax = 65535;
  // A parameter left empty ("CSI ;5H" has an empty first one): the sequence's default applies.
  static constexpr std::uint32_t kDefault = 0xFFFFFFFF;

  TokenKind kind = TokenKind::control;
  TokenEnd end_how = TokenEnd::done;
  bool nested = false;     // control: carried out inside a sequence that is still open
  bool ignored = false;    // csi, dcs: malformed, so a terminal does nothing with it
  bool subparams = false;  // csi, dcs: a ":" came among the parameters
  char marker = 0;         // csi, dcs: "<", "=", ">" or "?" as the first byte; 0 without
  char final = 0;          // control: its byte; esc, csi, dcs: the final byte (0 when cut)
  std::uint8_t intermediate_count = 0;  // all that came; the first two are kept
  std::array<char, 2> intermediates{};
  std::uint8_t param_count = 0;  // kept, at most kMaxParams; "CSI m" has none, "CSI ;m" two
  std::array<std::uint32_t, kMaxParams> params{};
  std::uint64_t begin = 0;  // stream offset of its first byte (the ESC, or the control)
  std::uint64_t end = 0;    // one past its last byte
  // osc, dcs, sos, pm, apc: the first kStringKept bytes of the data (after the opener, and for a
  // DCS after its final byte, up to the terminator), and how many bytes it had in all.
  std::string_view data;
  std::uint64_t data_size = 0;

  // Parameter i, or `fallback` when it is absent or empty.
  std::uint32_t param(std::size_t i, std::uint32_t fallback) const {
    return i < param_count && params[i] != kDefault ? params[i] : fallback;
  }
  // Exactly these intermediates (none for an empty text).
  bool intermediates_are(std::string_view want) const {
    return intermediate_count == want.size() &&
           std::string_view(intermediates.data(), want.size()) == want;
  }
  bool is_string() const { return kind >= TokenKind::osc; }
};

inline constexpr std::size_t kStringKept = 4096;

// A set of C0 controls (0x00 to 0x1F) as bits: bit c stands for the control c.
constexpr std::uint32_t control_bits(std::initializer_list<unsigned char> controls) {
  std::uint32_t bits = 0;
  for (const unsigned char c : controls) bits |= c < 0x20 ? std::uint32_t{1} << c : 0;
  return bits;
}

// A set of CSI final bytes (0x40 to 0x7E) as bits: bit f - 0x40 stands for the final f.
constexpr std::uint64_t csi_final_bits(std::string_view finals) {
  std::uint64_t bits = 0;
  for (const char f : finals) {
    if (f >= 0x40 && f <= 0x7E) bits |= std::uint64_t{1} << (f - 0x40);
  }
  return bits;
}

struct TermTokenizerOptions {
  // Report CSI and plain escape sequences. Without them, the bytes of such a sequence after
  // ESC and its next byte are read as ground bytes are: for the strings and controls reported
  // that is the same (a terminal carries out controls in both, and both end at ESC, CAN or SUB),
  // and it is what lets the holder's escape reader keep its speed on output dense with colours.
  bool sequences = true;
  // The C0 controls reported when they come in ground (control_bits; ESC's bit counts for
  // nothing). Controls carried out inside a sequence are reported whatever this says. Up to
  // three are looked for as fast as one; more cost a look at every control in the output.
  std::uint32_t ground_controls = 0;
  // The CSIs reported, by final byte (csi_final_bits): `csi_finals`, or `csi_marked_finals` for
  // a CSI with a private marker. The others are read through as a terminal reads them, without
  // a report (a control carried out inside one is still reported); one cut short or cancelled
  // is reported whatever its kind would have been. A consumer that needs few of them reads
  // output dense with colours several times faster.
  std::uint64_t csi_finals = ~std::uint64_t{0};
  std::uint64_t csi_marked_finals = ~std::uint64_t{0};
};

class TermTokenizer {
 public:
  enum class State : std::uint8_t {
    ground,
    escape,
    escape_intermediate,
    csi,
    dcs_header,
    string,         // OSC, DCS passthrough, SOS, PM, APC: the token's kind says which
    string_escape,  // an ESC inside a string: ST, or the string is cut short
  };

  explicit TermTokenizer(TermTokenizerOptions options = {});
  TermTokenizer(const TermTokenizer&) = delete;
  TermTokenizer& operator=(const TermTokenizer&) = delete;
  TermTokenizer(TermTokenizer&&) noexcept = default;
  TermTokenizer& operator=(TermTokenizer&&) noexcept = default;

  // A tokenizer that reads on from where this one stands, as this one would: the same state,
  // the sequence still open with what came of it so far. Only between reads (next() has
  // returned nullptr): the read this one was fed last is not carried over.
  TermTokenizer clone() const { return clone(options_); }
  // The same, reporting what `options` asks for instead; they read sequences as this one does.
  TermTokenizer clone(const TermTokenizerOptions& options) const;

  // The next read of the stream. Its bytes must stay valid until next() has returned nullptr;
  // a read fed before that leaves the rest of the earlier one unread.
  void feed(std::string_view bytes);
  // The next token completed within the read fed last, or nullptr once all of its bytes are
  // read. The token stays valid until the next call of next() or feed().
  const TermToken* next();

  State state() const { return state_; }
  // Where the sequence still open began (its ESC); only while state() is not ground.
  std::uint64_t open_since() const { return restart_pending_ ? restart_at_ : seq_.begin; }
  // Bytes fed before the current read: the stream offset of its first byte.
  std::uint64_t read_offset() const { return read_offset_; }
  // Bytes fed in all: the stream offset of the first byte of the next read.
  std::uint64_t fed() const { return read_offset_ + size_; }

 private:
  template <bool kSequences>
  const TermToken* scan_ground_with();
  template <class StopSet, bool kSequences>
  const TermToken* scan_ground(const StopSet& stops);
  // Whether a CSI with this first byte after ESC [ and this final is reported.
  bool csi_reported(char first, char final) const;
  // Reads through a whole CSI that is not reported, from its first byte after ESC [ at `p`,
  // when that is quickly done (a short CSI of plain bytes within this read): past its final.
  const char* skip_csi(const char* p) const;
  const TermToken* take_escape(unsigned char c);
  const TermToken* take_escape_intermediate(unsigned char c);
  const TermToken* scan_csi();
  void read_digits_and_semicolons();
  const TermToken* scan_dcs_header();
  const TermToken* scan_string();
  const TermToken* take_string_escape(unsigned char c);
  // ESC, CAN, SUB, other C0 controls, DEL and bytes from 0x80 inside an escape, a CSI or a DCS
  // header (`controls_carried_out` says whether a C0 control is carried out or ignored).
  const TermToken* take_special(unsigned char c, bool controls_carried_out);

  void begin_sequence(std::uint64_t at);
  void begin_string(TokenKind kind);
  void header_byte(unsigned char c);
  void end_param();
  const TermToken* finish(TokenEnd how, std::uint64_t end);
  const TermToken* finish_string(TokenEnd how, std::uint64_t end);
  const TermToken* cut_at(std::uint64_t esc_at);
  const TermToken* control(unsigned char c, bool nested, std::uint64_t at);
  // Copies the data of the open string that this read holds into kept_ (up to kStringKept).
  void keep_string_bytes();
  std::uint64_t here() const { return read_offset_ + pos_; }

  TermTokenizerOptions options_;
  // The ground controls asked for, when there are at most three of them (NUL for none): each is
  // then looked for by its byte; with more, every C0 control is looked at.
  std::array<char, 3> ground_stops_{};
  int ground_stop_count_ = 0;
  bool skips_csis_ = false;  // some CSIs are not reported
  State state_ = State::ground;
  TermToken seq_;  // the sequence being read, or the one just reported
  TermToken ctl_;  // the control just reported
  // A sequence was cut short by an ESC and reported: the next one, begun by that ESC, is set up
  // at the next call, once the consumer is done with the report.
  bool restart_pending_ = false;
  std::uint64_t restart_at_ = 0;

  // The current read.
  const char* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  std::uint64_t read_offset_ = 0;
  bool read_done_ = false;  // next() has reached the end of this read

  // The header being read (CSI, DCS): the current parameter, and what came so far.
  std::uint32_t param_ = 0;
  bool param_digits_ = false;  // a digit of the current parameter came
  bool params_begun_ = false;  // a digit or separator came
  bool header_begun_ = false;  // a byte from 0x20 to 0x3F came

  // The string being read: where its data begins, and the first bytes of it that came in
  // earlier reads (copied only once a read ends inside the string).
  std::uint64_t data_begin_ = 0;
  std::uint64_t esc_at_ = 0;  // string_escape: where its ESC is
  std::unique_ptr<char[]> kept_;
  std::size_t kept_size_ = 0;
  bool kept_from_earlier_ = false;
};

}  // namespace ovix
