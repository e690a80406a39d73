#include "e2e/answering_terminal.h"

#include <algorithm>
#include <string>
#include <utility>

namespace ovix::test {

namespace {

// A palette query at the end of one string that first sets 5,000 bytes of colours: a filter
// that judged only a string's first kilobytes took the whole string for a set.
std::string palette_query_after_sets() {
  std::string osc = "\x1b]4";
  while (osc.size() < 5000) osc += ";1;rgb:12/34/56";
  return osc + ";1;?\x07";
}

}  // namespace

const std::vector<Query>& answered_queries() {
  static const std::vector<Query> kQueries = {
      // What re-attaching typed into sessions: a mode whose setting is itself a question
      // (in-band resize, answered at once with the size in cells and pixels), the pointer shape
      // and a colour asked in one terminal's own forms, and a query at the end of a long
      // string.
      {"\x1b[?2048h", "\x1b[48;30;100;600;800t"},
      {"\x1b]22;?__current__\x1b\\", "\x1b]22;default\x1b\\"},
      {"\x1b]21;foreground=?\x1b\\", "\x1b]21;foreground=rgb:cc/cc/cc\x1b\\"},
      {palette_query_after_sets(), "\x1b]4;1;rgb:1212/3434/5656\x07"},
      // And the queries programs send that a list of names had missed.
      {"\x1b[?u", "\x1b[?0u"},
      {"\x1b[?996n", "\x1b[?997;1n"},
      {"\x1b[?15n", "\x1b[?13n"},
      {"\x1b[?26n", "\x1b[?27;1;0;0n"},
      {"\x1b[x", "\x1b[2;1;1;112;112;1;0x"},
      {"\x1b[2$w", "\x1bP2$u1;1;1;@;@;@;0;2;@;BBBB\x1b\\"},
      {"\x1b[1$u", "\x1bP1$s9/17/25/33/41/49/57/65/73\x1b\\"},
      {"\x1b[?4m", "\x1b[>4;0m"},
      {"\x1b[?2;1;0S", "\x1b[?2;0;800;600S"},
      {"\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\", "\x1b_Gi=31;OK\x1b\\"},
      {"\x05", "stand-in"},
      {"\x1b]5;0;?\x07", "\x1b]5;0;rgb:ffff/ffff/ffff\x07"},
      {"\x1b]50;?\x07", "\x1b]50;fixed\x07"},
      {"\x1b]1337;ReportCellSize\x07", "\x1b]1337;ReportCellSize=17.0;8.0\x07"},
      {"\x1b]52;c;?\x07", "\x1b]52;c;c2VjcmV0\x07"},
      // The ones a list caught already.
      {"\x1b[6n", "\x1b[12;1R"},
      {"\x1b[c", "\x1b[?62;22c"},
      {"\x1b[>c", "\x1b[>41;388;0c"},
      {"\x1b[>q", "\x1bP>|stand-in 1.0\x1b\\"},
      {"\x1b]10;?\x07", "\x1b]10;rgb:cccc/cccc/cccc\x07"},
      {"\x1b]11;?\x07", "\x1b]11;rgb:0000/0000/0000\x07"},
      {"\x1b[?12$p", "\x1b[?12;2$y"},
      {"\x1bP$q q\x1b\\", "\x1bP1$r2 q\x1b\\"},
      {"\x1bP+q544e\x1b\\", "\x1bP1+r544e=787465726d\x1b\\"},
      {"\x1b[14t", "\x1b[4;600;800t"},
      {"\x1b[5n", "\x1b[0n"},
  };
  return kQueries;
}

std::string ask_everything_line(const std::string& after) {
  // printf's format: ESC as \033, BEL as \a, a backslash doubled, "%" doubled.
  const auto format = [](std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
      if (c == '\x1b') {
        out += "\\033";
      } else if (c == '\x07') {
        out += "\\a";
      } else if (c == '\x05') {
        out += "\\005";
      } else if (c == '\\') {
        out += "\\\\";
      } else if (c == '%') {
        out += "%%";
      } else {
        out += c;
      }
    }
    return out;
  };
  std::string queries;
  for (const Query& q : answered_queries()) queries += format(q.bytes);
  // The answers come without echo, read a character at a time until the last one's.
  return "stty -echo; printf '" + queries +
         "'; a=; until [[ $a == *$'\\033[0n'* ]]; do IFS= read -rsN1 c; a+=$c; done; stty echo; "
         "printf '" + after + "'; echo ans''wered";
}

AnsweringTerminal::AnsweringTerminal(PtyProcess tty) : tty_(std::move(tty)) {
  tty_.on_output = [this] { answer_new_queries(); };
  answer_new_queries();
}

void AnsweringTerminal::answer_new_queries() {
  // Typing an answer may read output: what that brings is looked at once this pass is done.
  if (answering_) return;
  answering_ = true;
  const std::string& out = tty_.output();
  std::size_t longest = 0;
  for (const Query& q : answered_queries()) longest = std::max(longest, q.bytes.size());
  for (;;) {
    std::size_t first = std::string::npos;
    const Query* found = nullptr;
    for (const Query& q : answered_queries()) {
      const std::size_t at = out.find(q.bytes, scanned_);
      if (at < first) {
        first = at;
        found = &q;
      }
    }
    if (!found) {
      // A query may have arrived in part: its start is looked at again with the rest.
      if (out.size() >= longest) scanned_ = std::max(scanned_, out.size() - longest + 1);
      break;
    }
    scanned_ = first + found->bytes.size();
    answered_.push_back(found->bytes);
    tty_.type(found->answer);
  }
  answering_ = false;
}

}  // namespace ovix::test
