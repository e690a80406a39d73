// ovix-hold beside the session holders people use (dtach, tmux, GNU screen), measured in one run
// on the same machine with the same input. Driven by bench/compare, which builds, installs the
// peers and cleans up behind this program; see that script for what the figures mean.
//
//   compare_tool --hold <path of ovix-hold> --dir <empty scratch folder> [--mib 256] [--reps 5]
//                [--samples 500] [--gap-ms 20] [--peers ovix,dtach,tmux,screen]
//                [--figures throughput,latency,memory,startup] [--alt-hold <path>]
//
// --alt-hold adds another build of ovix-hold as a column of its own ("ovix-hold alt"), measured
// in the same rounds, so a change to the holder can be weighed against the build before it.
//
// Every figure is taken the way a person meets it: through each holder's own client (ovix-hold
// attach, dtach -a, tmux attach, screen -r) running on a pseudo-terminal that this program drains
// as a terminal window would. The session programs are small sh scripts, run by every holder as
// the same argument vector; ovix-hold wraps its command in the login shell, so SHELL is /bin/sh
// here for everyone. Rounds take the peers in turn, so a change of load touches all of them, and
// each figure is the median of the rounds. Progress and each round's figures go to standard
// error; the table goes to standard output.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "compare_peers.h"

namespace {

using namespace ovix::bench;

// Printed by the session programs; found in what the client draws. Neither occurs in the file.
constexpr std::string_view kEndMarker = "OVIXCMPEND";
constexpr std::string_view kStartMarker = "OVIXCMPSTART";

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// ---- the session programs ----

struct Programs {
  std::string print, echo, idle, start, big, go;
  std::size_t big_bytes = 0;
  std::size_t big_lines = 0;
};

// Each writes its process id to the file named first (start: right after its first output), then:
//   print: prints a dot now and then until the go file exists (so a client shows it is attached
//          before the clock starts), then the big file and the end marker, then idles;
//   echo:  turns off line editing and swallows its input, so the terminal echoes each key once
//          (min 1: screen's terminals start with min 0, where cat would read an end at once);
//   idle:  an interactive shell, the usual held session;
//   start: prints the start marker at once, then idles.
// Every program stays after its work, so a holder that draws a screen has the final screen to
// draw instead of closing the window.
bool write_programs(Programs& p) {
  const std::string bin = g_dir + "/bin";
  std::filesystem::create_directories(bin);
  p.print = bin + "/print";
  p.echo = bin + "/echo";
  p.idle = bin + "/idle";
  p.start = bin + "/start";
  p.go = g_dir + "/go";
  return write_file(p.print,
                    "echo $$ >\"$1.new\"; mv \"$1.new\" \"$1\"\n"
                    "while [ ! -e \"$2\" ]; do printf .; sleep 0.002; done\n"
                    "cat \"$3\"\n"
                    "printf '\\n%s\\n' " + std::string(kEndMarker) + "\n"
                    "exec cat >/dev/null\n") &&
         write_file(p.echo,
                    "echo $$ >\"$1.new\"; mv \"$1.new\" \"$1\"\n"
                    "stty -icanon min 1 time 0\n"
                    "exec cat >/dev/null\n") &&
         write_file(p.idle, "echo $$ >\"$1.new\"; mv \"$1.new\" \"$1\"\nexec /bin/sh -i\n") &&
         write_file(p.start,
                    "echo " + std::string(kStartMarker) + "\n"
                    "echo $$ >\"$1.new\"; mv \"$1.new\" \"$1\"\n"
                    "exec cat >/dev/null\n");
}

Argv program_argv(const std::string& script, const std::string& session,
                  const std::vector<std::string>& more = {}) {
  Argv words = {"/bin/sh", script, pid_file(session)};
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// ---- the figures ----

// A round's figure, or nothing when it failed (the reason is said on standard error).
using Sample = std::optional<double>;

struct Throughput {
  Sample seconds;
};

// Ends a measurement's session (when a peer holds it) and closes its terminal.
void finish(Peer* peer, const std::string& session, const std::optional<Held>& held,
            std::unique_ptr<Terminal>& term) {
  if (peer) end_session(*peer, session, held);
  term.reset();
  if (peer) peer->end_all();
  ::unlink(pid_file(session).c_str());
}

// A client, or the program itself on the terminal when `peer` is null (the plain reader).
Throughput measure_throughput(Peer* peer, const Programs& p) {
  const std::string session = new_session();
  ::unlink(p.go.c_str());
  const Argv program = program_argv(p.print, session, {p.go, p.big});
  std::unique_ptr<Terminal> term;
  if (peer) {
    if (!peer->start_detached(session, program)) {
      say("  " + peer->name() + ": the session did not start");
      return {};
    }
    term = std::make_unique<Terminal>(peer->attach_command(session), true);
  } else {
    // The system's default modes, as the holders give their sessions' terminals.
    term = std::make_unique<Terminal>(program, false);
  }
  Throughput out;
  const std::string who = peer ? peer->name() : "plain pty";
  std::optional<Held> held;
  if (!term->wait_for(".", Clock::now() + 10s)) {
    say("  " + who + ": the session's output never reached the client");
  } else {
    held = wait_held(session, 5000ms);
    term->reset_bytes();
    const auto t0 = Clock::now();
    write_file(p.go, "");
    if (term->wait_for(kEndMarker, t0 + 600s)) {
      const double seconds = seconds_since(t0);
      // What passes bytes must deliver every byte: the file with each line feed made a carriage
      // return and line feed by the session's terminal.
      const std::size_t want = p.big_bytes + p.big_lines;
      if ((peer == nullptr || peer->passes_bytes()) && term->bytes() < want) {
        say("  " + who + ": only " + std::to_string(term->bytes()) + " of " + std::to_string(want) +
            " bytes arrived");
      } else {
        out.seconds = seconds;
      }
    } else {
      say("  " + who + ": the end marker never arrived");
    }
  }
  finish(peer, session, held, term);
  sweep("after throughput");
  return out;
}

struct Latency {
  Sample median_us;
  Sample p99_us;
};

// Keys typed one after another, each once the last one's echo is back and `pause` has passed
// without anything more to read (what the client draws after an echo is read then, so that it
// cannot be taken for the next key's echo).
Latency measure_latency(Peer* peer, const Programs& p, int samples, std::chrono::milliseconds pause) {
  const std::string session = new_session();
  const Argv program = program_argv(p.echo, session);
  std::unique_ptr<Terminal> term;
  const std::string who = peer ? peer->name() : "direct pty";
  if (peer) {
    if (!peer->start_detached(session, program)) {
      say("  " + who + ": the session did not start");
      return {};
    }
    term = std::make_unique<Terminal>(peer->attach_command(session), true);
  } else {
    term = std::make_unique<Terminal>(program, false);
  }
  Latency out;
  std::optional<Held> held = wait_held(session, 10000ms);
  // A key typed before the client is connected may wait or be lost: keys are typed until one
  // comes back, then the stragglers are drained.
  bool echoed = false;
  const auto deadline = Clock::now() + 10s;
  while (held && !echoed && Clock::now() < deadline) {
    term->type("x");
    echoed = term->wait_for("x", Clock::now() + 50ms);
  }
  if (!echoed) {
    say("  " + who + ": no echo came back");
  } else {
    term->drain(200ms);
    constexpr int kWarmup = 20;
    std::vector<double> rtt;
    bool complete = true;
    for (int i = 0; i < kWarmup + samples; ++i) {
      const auto t0 = Clock::now();
      term->type("x");
      if (!term->wait_for("x", t0 + 5s)) {
        say("  " + who + ": a key's echo did not come back");
        complete = false;
        break;
      }
      if (i >= kWarmup) rtt.push_back(seconds_since(t0) * 1e6);
      term->drain(pause);
    }
    if (complete) {
      out.median_us = ovix::bench::percentile(rtt, 0.5);
      out.p99_us = ovix::bench::percentile(rtt, 0.99);
    }
  }
  finish(peer, session, held, term);
  sweep("after latency");
  return out;
}

struct Memory {
  Sample one_kib;       // resident size (VmRSS) of what holds one idle session
  Sample five_kib;      // ... of what holds five (the sum over the holding processes)
  Sample one_anon_kib;  // its anonymous part (RssAnon): what no other process shares
  // Proportional set sizes (Pss): each shared page counted once over all the processes that map
  // it, so that holders sharing one program's pages are not charged for them five times.
  Sample one_pss_kib;
  Sample five_pss_kib;
};

// The sum of `field` of /proc/<pid>/<file> over the distinct processes holding the sessions.
std::optional<long> sum_of(const std::vector<Held>& sessions, std::string_view field,
                           std::string_view file = "status") {
  std::vector<pid_t> seen;
  long total = 0;
  for (const Held& h : sessions) {
    if (std::find(seen.begin(), seen.end(), h.holder) != seen.end()) continue;
    seen.push_back(h.holder);
    const auto kib = proc_field(h.holder, file, field);
    if (!kib) return std::nullopt;
    total += *kib;
  }
  return total;
}

Memory measure_memory(Peer& peer, const Programs& p) {
  constexpr int kSessions = 5;
  Memory out;
  std::vector<std::string> names;
  std::vector<Held> held;
  bool ok = true;
  auto start = [&](int count) {
    const std::size_t first = names.size();
    for (int i = 0; i < count && ok; ++i) {
      names.push_back(new_session());
      ok = peer.start_detached(names.back(), program_argv(p.idle, names.back()));
    }
    // An ovix-hold holder with no viewer starts its program after its wait for one.
    for (std::size_t i = first; i < names.size() && ok; ++i) {
      const auto h = wait_held(names[i], 10000ms);
      ok = h.has_value();
      if (h) held.push_back(*h);
    }
    // The shells have drawn their prompts and the holders have settled.
    ::usleep(500000);
  };
  start(1);
  if (ok) {
    if (const auto kib = sum_of(held, "VmRSS")) out.one_kib = static_cast<double>(*kib);
    if (const auto kib = sum_of(held, "RssAnon")) out.one_anon_kib = static_cast<double>(*kib);
    if (const auto kib = sum_of(held, "Pss", "smaps_rollup")) out.one_pss_kib = static_cast<double>(*kib);
  }
  if (ok) start(kSessions - 1);
  if (ok) {
    if (const auto kib = sum_of(held, "VmRSS")) out.five_kib = static_cast<double>(*kib);
    if (const auto kib = sum_of(held, "Pss", "smaps_rollup")) out.five_pss_kib = static_cast<double>(*kib);
  }
  if (!ok) say("  " + peer.name() + ": an idle session did not start");
  for (std::size_t i = 0; i < names.size(); ++i) {
    end_session(peer, names[i], i < held.size() ? std::optional<Held>(held[i]) : std::nullopt);
  }
  peer.end_all();
  sweep("after memory");
  return out;
}

// From the command that starts a session to the program's first output on a client's terminal.
Sample measure_startup(Peer* peer, const Programs& p) {
  const std::string session = new_session();
  const Argv program = program_argv(p.start, session);
  const std::string who = peer ? peer->name() : "direct pty";
  const auto t0 = Clock::now();
  std::unique_ptr<Terminal> term =
      peer ? peer->start_attached(session, program) : std::make_unique<Terminal>(program, false);
  Sample out;
  if (!term) {
    say("  " + who + ": the session did not start");
  } else if (term->wait_for(kStartMarker, t0 + 10s)) {
    out = seconds_since(t0) * 1e3;
  } else {
    say("  " + who + ": the first output never reached the client");
  }
  finish(peer, session, wait_held(session, 2000ms), term);
  sweep("after start-up");
  return out;
}

// ---- the table ----

struct Figure {
  std::string label;
  bool higher_is_better;
  int decimals;
  // by column: "baseline" and the peers' names
  std::map<std::string, std::vector<double>> rounds;
};

Sample median_of(const Figure& f, const std::string& column) {
  const auto it = f.rounds.find(column);
  if (it == f.rounds.end() || it->second.empty()) return std::nullopt;
  return ovix::bench::median(it->second);
}

void add(Figure& f, const std::string& column, Sample value) {
  if (value) f.rounds[column].push_back(*value);
}

std::string cell(const Figure& f, const std::string& column, const std::string& ovix, int reps) {
  const Sample value = median_of(f, column);
  if (!value) return "-";
  std::string text = fixed(*value, f.decimals);
  const std::size_t n = f.rounds.at(column).size();
  if (static_cast<int>(n) < reps) text += " (" + std::to_string(n) + "/" + std::to_string(reps) + ")";
  const Sample base = median_of(f, ovix);
  if (column != ovix && base && *base > 0) text += " x" + fixed(*value / *base, 2);
  return text;
}

std::string pad(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string load_average() {
  const auto text = read_file("/proc/loadavg");
  if (!text) return "?";
  std::istringstream in(*text);
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

struct Options {
  std::string hold;
  std::string alt_hold;
  std::size_t mib = 256;
  int reps = 5;
  int samples = 500;
  int gap_ms = 20;
  std::vector<std::string> peers = {"ovix", "dtach", "tmux", "screen"};
  std::vector<std::string> figures = {"throughput", "latency", "memory", "startup"};
};

std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    try {
      if (flag == "--hold") o.hold = value;
      else if (flag == "--alt-hold") o.alt_hold = value;
      else if (flag == "--dir") g_dir = value;
      else if (flag == "--mib") o.mib = std::stoul(value);
      else if (flag == "--reps") o.reps = std::stoi(value);
      else if (flag == "--samples") o.samples = std::stoi(value);
      else if (flag == "--gap-ms") o.gap_ms = std::stoi(value);
      else if (flag == "--peers") o.peers = split_commas(value);
      else if (flag == "--figures") o.figures = split_commas(value);
      else return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (argc % 2 != 1 || o.hold.empty() || g_dir.empty() || o.mib == 0 || o.reps < 1 || o.samples < 1 ||
      o.gap_ms < 0) {
    return std::nullopt;
  }
  return o;
}

bool wanted(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The environment every holder and program of the run shares: its own folders for every
// holder's sockets, an empty home (no one's shell or holder configuration is read), and
// /bin/sh as the login shell, through which ovix-hold runs its command.
bool prepare_environment() {
  for (const char* sub : {"/home", "/sessions", "/screen", "/dtach", "/run"}) {
    std::filesystem::create_directories(g_dir + sub);
    ::chmod((g_dir + sub).c_str(), 0700);
  }
  ::setenv("HOME", (g_dir + "/home").c_str(), 1);
  ::setenv("MOX_SESSIONS_DIR", (g_dir + "/sessions").c_str(), 1);
  ::setenv("SCREENDIR", (g_dir + "/screen").c_str(), 1);
  ::setenv("OVIX_COMPARE_RUN", g_dir.c_str(), 1);
  ::setenv("SHELL", "/bin/sh", 1);
  ::setenv("TERM", "xterm-256color", 1);
  ::setenv("LANG", "C.UTF-8", 1);
  for (const char* name : {"TMUX", "TMUX_PANE", "STY", "WINDOW", "LC_ALL", "ENV"}) ::unsetenv(name);
  return write_file(g_dir + "/tmux.conf", "set -g status off\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: compare_tool --hold <ovix-hold> --dir <scratch folder> [--mib N] [--reps N]\n"
                 "                    [--samples N] [--gap-ms N] [--peers ovix,dtach,tmux,screen]\n"
                 "                    [--figures throughput,latency,memory,startup] [--alt-hold <path>]\n");
    return 2;
  }
  const Options& o = *options;
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::signal(SIGPIPE, SIG_IGN);
  if (!prepare_environment()) {
    say("compare: cannot prepare " + g_dir);
    return 1;
  }

  std::vector<std::unique_ptr<Peer>> peers;
  for (const std::string& name : o.peers) {
    if (name == "ovix") {
      peers.push_back(std::make_unique<OvixPeer>(o.hold, "ovix-hold"));
      if (!o.alt_hold.empty()) peers.push_back(std::make_unique<OvixPeer>(o.alt_hold, "ovix-hold alt"));
    } else if (name == "dtach") peers.push_back(std::make_unique<DtachPeer>());
    else if (name == "tmux") peers.push_back(std::make_unique<TmuxPeer>());
    else if (name == "screen") peers.push_back(std::make_unique<ScreenPeer>());
    else {
      say("compare: unknown peer " + name);
      return 2;
    }
  }

  Programs programs;
  programs.big = g_dir + "/big.txt";
  if (!write_programs(programs) || !ovix::bench::make_text_file(programs.big, o.mib << 20)) {
    say("compare: cannot write the session programs or the file to print");
    return 1;
  }
  programs.big_bytes = o.mib << 20;
  {
    std::ifstream in(programs.big, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
      programs.big_lines += static_cast<std::size_t>(
          std::count(chunk.data(), chunk.data() + in.gcount(), '\n'));
    }
  }

  Figure through{"throughput, MiB/s (" + std::to_string(o.mib) + " MiB file)", true, 0, {}};
  Figure lat_median{"echo back-to-back, median us", false, 0, {}};
  Figure lat_p99{"echo back-to-back, 99th pct us", false, 0, {}};
  const std::string apart = "echo " + std::to_string(o.gap_ms) + " ms apart, ";
  Figure gap_median{apart + "median us", false, 0, {}};
  Figure gap_p99{apart + "99th pct us", false, 0, {}};
  // Back-to-back: the next key as soon as the client has drawn the echo. Apart: a pause between
  // keys, as when typing; the holder is idle between them, as it is for a typist.
  const auto kBackToBack = 2ms;
  const auto gap = std::chrono::milliseconds(o.gap_ms);
  Figure rss_one{"resident, 1 idle session KiB", false, 0, {}};
  Figure rss_five{"resident, 5 idle sessions KiB", false, 0, {}};
  Figure rss_extra{"resident, per extra session KiB", false, 0, {}};
  Figure anon_one{"  of it anonymous (RssAnon) KiB", false, 0, {}};
  Figure pss_five{"proportional (Pss), 5 sessions KiB", false, 0, {}};
  Figure pss_extra{"proportional, per extra session KiB", false, 0, {}};
  Figure startup{"start-up to first output, ms", false, 1, {}};

  const std::string load_before = load_average();
  const auto run_start = Clock::now();
  for (int rep = 1; rep <= o.reps; ++rep) {
    const std::string round = "round " + std::to_string(rep) + "/" + std::to_string(o.reps);
    if (wanted(o.figures, "throughput")) {
      say(round + ": throughput (load " + load_average() + ")");
      const Throughput plain = measure_throughput(nullptr, programs);
      if (plain.seconds) {
        add(through, "baseline", static_cast<double>(o.mib) / *plain.seconds);
        say("  plain pty: " + fixed(*plain.seconds, 3) + " s");
      }
      for (auto& peer : peers) {
        const Throughput t = measure_throughput(peer.get(), programs);
        if (!t.seconds) continue;
        add(through, peer->name(), static_cast<double>(o.mib) / *t.seconds);
        say("  " + peer->name() + ": " + fixed(*t.seconds, 3) + " s");
      }
    }
    if (wanted(o.figures, "latency")) {
      say(round + ": keystroke echo (load " + load_average() + ")");
      for (Peer* peer : [&] {
             std::vector<Peer*> list = {nullptr};
             for (auto& p : peers) list.push_back(p.get());
             return list;
           }()) {
        const std::string column = peer ? peer->name() : "baseline";
        const std::string who = peer ? peer->name() : std::string("direct pty");
        const Latency l = measure_latency(peer, programs, o.samples, kBackToBack);
        add(lat_median, column, l.median_us);
        add(lat_p99, column, l.p99_us);
        if (l.median_us) {
          say("  " + who + ": back-to-back median " + fixed(*l.median_us, 0) + " us, p99 " +
              fixed(*l.p99_us, 0) + " us");
        }
        if (o.gap_ms == 0) continue;
        const Latency g = measure_latency(peer, programs, o.samples, gap);
        add(gap_median, column, g.median_us);
        add(gap_p99, column, g.p99_us);
        if (g.median_us) {
          say("  " + who + ": " + std::to_string(o.gap_ms) + " ms apart median " +
              fixed(*g.median_us, 0) + " us, p99 " + fixed(*g.p99_us, 0) + " us");
        }
      }
    }
    if (wanted(o.figures, "memory")) {
      say(round + ": resident size (load " + load_average() + ")");
      for (auto& peer : peers) {
        const Memory m = measure_memory(*peer, programs);
        add(rss_one, peer->name(), m.one_kib);
        add(anon_one, peer->name(), m.one_anon_kib);
        add(rss_five, peer->name(), m.five_kib);
        add(pss_five, peer->name(), m.five_pss_kib);
        if (m.one_pss_kib && m.five_pss_kib) {
          add(pss_extra, peer->name(), (*m.five_pss_kib - *m.one_pss_kib) / 4);
        }
        if (m.one_kib && m.five_kib) {
          add(rss_extra, peer->name(), (*m.five_kib - *m.one_kib) / 4);
          say("  " + peer->name() + ": " + fixed(*m.one_kib, 0) + " KiB with 1, " +
              fixed(*m.five_kib, 0) + " KiB with 5");
        }
      }
    }
    if (wanted(o.figures, "startup")) {
      say(round + ": start-up (load " + load_average() + ")");
      const Sample direct = measure_startup(nullptr, programs);
      add(startup, "baseline", direct);
      if (direct) say("  direct pty: " + fixed(*direct, 1) + " ms");
      for (auto& peer : peers) {
        const Sample s = measure_startup(peer.get(), programs);
        add(startup, peer->name(), s);
        if (s) say("  " + peer->name() + ": " + fixed(*s, 1) + " ms");
      }
    }
  }
  sweep("at the end");

  // ---- the table ----
  const std::string ovix = "ovix-hold";
  std::vector<std::string> columns = {"baseline"};
  for (auto& peer : peers) columns.push_back(peer->name());
  std::printf("\novix-hold beside its peers: median of %d rounds; xN = that column / ovix-hold\n", o.reps);
  std::printf("baseline: throughput = plain reader of the pty of cat; echo = key written to the pty "
              "directly;\n          start-up = the program started on a pty directly\n");
  std::printf("load average before %s, after %s; %.0f s\n\n", load_before.c_str(),
              load_average().c_str(), seconds_since(run_start));
  constexpr std::size_t kLabel = 36, kCell = 17;
  std::string header = pad("figure", kLabel);
  for (const auto& c : columns) header += pad(c, kCell);
  std::printf("%s\n", header.c_str());
  const std::vector<const Figure*> figures = {&through,   &lat_median, &lat_p99,  &gap_median,
                                              &gap_p99,   &rss_one,    &anon_one, &rss_five,
                                              &rss_extra, &pss_five,   &pss_extra, &startup};
  for (const Figure* f : figures) {
    if (f->rounds.empty()) continue;
    std::string line = pad(f->label, kLabel);
    for (const auto& c : columns) line += pad(cell(*f, c, ovix, o.reps), kCell);
    std::printf("%s\n", line.c_str());
  }
  // How far the rounds lay apart: a ratio between two columns smaller than this spread says
  // little. The pseudo-terminal's own speed varies most, with where the scheduler puts the
  // writer, the reader and the kernel's worker.
  std::printf("\nspread between rounds (largest round / smallest)\n");
  for (const Figure* f : figures) {
    if (f->rounds.empty() || f == &rss_five || f == &rss_extra || f == &anon_one || f == &pss_five ||
        f == &pss_extra) {
      continue;
    }
    std::string line = pad(f->label, kLabel);
    for (const auto& c : columns) {
      const auto it = f->rounds.find(c);
      std::string text = "-";
      if (it != f->rounds.end() && !it->second.empty()) {
        const auto [low, high] = std::minmax_element(it->second.begin(), it->second.end());
        if (*low > 0) text = "x" + fixed(*high / *low, 2);
      }
      line += pad(text, kCell);
    }
    std::printf("%s\n", line.c_str());
  }

  // ---- the targets, judged from the figures above ----
  // Each line gives the two medians it compares, so that a verdict decided by less than the
  // spread between rounds (on standard error) shows as such.
  auto judge = [&](const char* target, const Figure& f, const std::string& column, const Figure& g,
                   const std::string& other, const char* unit, auto test) {
    const Sample a = median_of(f, column);
    const Sample b = median_of(g, other);
    std::string text = "n/a";
    if (a && b) {
      text = std::string(test(*a, *b) ? "met    " : "MISSED ") + " (" + fixed(*a, 1) + " against " +
             fixed(*b, 1) + " " + unit + ")";
    }
    std::printf("  %s%s\n", pad(target, 48).c_str(), text.c_str());
  };
  std::printf("\ntargets (ovix-hold against ...)\n");
  judge("throughput >= dtach's", through, ovix, through, "dtach", "MiB/s",
        [](double a, double b) { return a >= b; });
  judge("throughput >= 0.8 x the plain pty reader's", through, ovix, through, "baseline", "MiB/s",
        [](double a, double b) { return a >= 0.8 * b; });
  judge("echo median <= dtach's", lat_median, ovix, lat_median, "dtach", "us",
        [](double a, double b) { return a <= b; });
  if (o.gap_ms > 0) {
    const std::string target = "echo " + std::to_string(o.gap_ms) + " ms apart, ";
    judge((target + "p99 <= dtach's").c_str(), gap_p99, ovix, gap_p99, "dtach", "us",
          [](double a, double b) { return a <= b; });
    // The best of the peers that ran: the lowest median among them.
    std::string best;
    for (const char* peer : {"dtach", "tmux", "screen"}) {
      const Sample m = median_of(gap_median, peer);
      if (m && (best.empty() || *m < *median_of(gap_median, best))) best = peer;
    }
    judge((target + "median <= best peer (" + (best.empty() ? "none" : best) + ")").c_str(),
          gap_median, ovix, gap_median, best, "us", [](double a, double b) { return a <= b; });
  }
  judge("idle resident < tmux server's with 1 session", rss_one, ovix, rss_one, "tmux", "KiB",
        [](double a, double b) { return a < b; });
  judge("idle resident < tmux's per extra session", rss_one, ovix, rss_extra, "tmux", "KiB",
        [](double a, double b) { return a < b; });
  judge("proportional per extra session < tmux's", pss_extra, ovix, pss_extra, "tmux", "KiB",
        [](double a, double b) { return a < b; });
  judge("start-up < 50 ms + the program's own start", startup, ovix, startup, "baseline", "ms",
        [](double a, double b) { return a < 50 + b; });
  return 0;
}
