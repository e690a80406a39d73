#include "hold/holder/holder_start.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/boot_id.h"
#include "base/child_processes.h"
#include "base/files.h"
#include "base/json_fields.h"
#include "base/paths.h"
#include "base/private_folder.h"
#include "base/spawn.h"
#include "base/unix_socket.h"
#include "hold/holder/adopted_holders.h"
#include "hold/holder/first_viewer.h"
#include "hold/holder/holder_flags.h"
#include "hold/holder/holder_loop.h"
#include "hold/holder/holder_state.h"
#include "hold/holder/lane_session.h"
#include "hold/holder/requests.h"
#include "hold/holder/session_env.h"
#include "hold/holder/session_log.h"
#include "hold/holder/session_socket.h"
#include "hold/holder/session_status.h"
#include "hold/holder/start_signals.h"
#include "hold/holder/terminal_session.h"
#include "hold/holder/viewers.h"
#include "hold/lanes/claude_mcp.h"
#include "hold/lanes/lane_process.h"
#include "hold/lanes/vendor_argv.h"
#include "hold/version.h"
#include "rude/session_record.h"

namespace ovix {
namespace {

constexpr int kOwnMappingFrom = 128 << 10;

Error failure(std::string message) { return Error{std::move(message), status_number(HolderExitCode::kUsage)}; }

// The start-up was ended by the signal StartSignals caught.
Error stopped() { return failure(std::string("start-up ended by ") + StartSignals::name(StartSignals::caught())); }

// What the start-up made so far, to be taken back, newest first, when a later step fails or a
// signal ends it.
class Undo {
 public:
  Undo() = default;
  Undo(const Undo&) = delete;
  Undo& operator=(const Undo&) = delete;
  ~Undo() { run(); }

  void add(std::function<void()> step) { steps_.push_back(std::move(step)); }
  // A folder this start made: removed again only while it is empty.
  void made_folder(std::string path) {
    add([path = std::move(path)] { ::rmdir(path.c_str()); });
  }
  void made_file(std::string path) {
    add([path = std::move(path)] { ::unlink(path.c_str()); });
  }
  // The start-up succeeded: what it made stays.
  void keep() { steps_.clear(); }
  void run() {
    while (!steps_.empty()) {
      steps_.back()();
      steps_.pop_back();
    }
  }

 private:
  std::vector<std::function<void()>> steps_;
};

std::string current_folder() {
  std::error_code ec;
  const auto path = std::filesystem::current_path(ec);
  return ec ? std::string("/") : path.string();
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The sessions folder, each missing level made private, and the folder itself given mode 0700.
Result<void> make_sessions_folder(const std::string& sessions, Undo& undo) {
  struct stat before {};
  const bool existed = ::stat(sessions.c_str(), &before) == 0 && S_ISDIR(before.st_mode);
  Result<std::vector<std::string>> made = files::make_dirs(sessions, 0700);
  if (!made.ok()) return failure("sessions folder " + sessions + ": " + made.error().message);
  for (std::string& level : *made) undo.made_folder(std::move(level));
  // Checked before anything is put in it or its mode is touched: a folder another user could
  // write to may already hold what they planted.
  const Result<void> mine = check_private_folder("sessions folder", sessions);
  if (!mine.ok()) return failure(mine.error().message);
  if (existed && (before.st_mode & 07777) != 0700) {
    undo.add([sessions, mode = before.st_mode & 07777] { ::chmod(sessions.c_str(), mode); });
  }
  ::chmod(sessions.c_str(), 0700);
  return {};
}

Result<void> make_marks_folder(const std::string& marks, Undo& undo) {
  if (::mkdir(marks.c_str(), 0700) != 0) return failure("mark directory: " + files::error_text(errno));
  undo.made_folder(marks);
  ::chmod(marks.c_str(), 0700);
  return {};
}

// Binds and listens on `socket_path` (whatever a dead holder left there goes first); the
// listening descriptor, with the socket file's identity kept in the state.
Result<void> bind_first_socket(HolderState& state, Undo& undo) {
  ::unlink(state.socket_path.c_str());
  Result<BoundSocket> bound = bind_session_socket(state.socket_path);
  if (!bound.ok()) return failure(bound.error().message);
  undo.add([fd = bound->fd] { ::close(fd); });
  undo.made_file(state.socket_path);
  state.listen_fd = bound->fd;
  state.socket_file = *bound;
  return {};
}

// Starts the command through the login shell in a new pseudo-terminal of the given size.
// The one start of a program that does not go through the spawner (base/spawn.h): forkpty makes
// the new terminal the program's controlling terminal, in a session of its own, which no spawn
// can arrange.
Result<void> start_program(TerminalSession& term, const std::vector<std::string>& command,
                           std::uint64_t cols, std::uint64_t rows) {
  // The login shell runs the command through `exec "$@"`, so the command sees the login
  // shell's environment and its own arguments unchanged.
  std::vector<std::string> words = {login_shell(), "-l", "-c", "exec \"$@\"", "sh"};
  words.insert(words.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  winsize size{};
  size.ws_col = static_cast<unsigned short>(cols);
  size.ws_row = static_cast<unsigned short>(rows);
  // SIGHUP and SIGPIPE stay blocked across the fork: a hang-up sent to the new process before it
  // has restored the default (a kill right after start) then waits for it instead of being
  // discarded as ignored.
  sigset_t held, before;
  sigemptyset(&held);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGPIPE);
  ::sigprocmask(SIG_BLOCK, &held, &before);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    // The new process: the holder ignores SIGHUP and SIGPIPE; the session's programs start as in
    // any terminal, so a hang-up ends them and a closed pipe stops them. Only this child ends
    // itself here, when the shell cannot be run: 127, as a shell reports it.
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const int fork_error = errno;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) return failure("forkpty failed (" + files::error_text(fork_error) + ")");
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  set_nonblocking(master);
  term.pty_fd = master;
  term.pty_open = true;
  term.child_pid = pid;
  return {};
}

// Descriptors inherited from whoever started the holder (a test runner's log, the pipe of a shell
// that captures output) would stay open for the session's whole life and leak into its programs;
// an inherited pipe would also keep its reader from ever seeing the end. Only the standard
// streams are kept.
void close_inherited_descriptors() {
  if (::close_range(3, ~0U, 0) == 0) return;
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd) ::close(static_cast<int>(fd));
}

// The first viewer the wait kept becomes viewer 1, admitted and greeted as every viewer is; it
// says who it is with the hello it sent during the wait.
void admit_first_viewer(HolderState& state, FirstViewer& first) {
  set_nonblocking(first.fd);
  Viewer& viewer = admit_viewer(state, first.fd, first.accepted_at);
  first.fd = -1;
  viewer.decoder = std::move(first.decoder);
  if (first.hello) {
    viewer.role = first.hello->role;
    viewer.read_only = first.hello->read_only;
    viewer.actor = first.hello->actor;
  }
  // Owner-only: a connection that has not yet shown who it is gets no output until it does (or
  // its grace has passed).
  viewer.held = state.options.owner_only && !first.sent_frame;
  if (viewer.role != Role::viewer) state.resize_owner = viewer.number;
  greet_viewer(state, viewer.number, WritePurpose::record);
}

void log_start(HolderState& state, const FirstViewer& first, bool had_first) {
  const TerminalSession& term = *terminal(state);
  holder_log(state, "start crew=" + state.options.crew + " pid=" + std::to_string(term.child_pid) +
                        " size=" + std::to_string(state.cols) + "x" + std::to_string(state.rows) +
                        " cmd=" + join_args(state.options.command, 0) + " holder=" +
                        std::string(kProgramAndVersion));
  if (!had_first) return;
  const std::string label = first_viewer_label(state.viewers);
  if (first.hello && first.hello->role == Role::viewer) {
    holder_log(state, label + " attached before the fork; 1 now; viewer 1 is read-only "
                              "(the program starts at the default size)");
  } else {
    holder_log(state, label + " attached before the fork; 1 now, owns resize");
  }
  if (first.hello && first.hello->capped) holder_log(state, label + " agent actor capped at viewer");
}

// The sessions folder, made absolute before anything else so that the change to the session's
// working folder cannot move the socket, the record or the log elsewhere, and the paths of the
// session's files in it. Refused, leaving every file as it was, for a socket path that cannot be
// bound (a cut path would name another socket) and for a session that another holder runs.
Result<std::string> session_paths(HolderState& state, const std::string& here) {
  const HolderFlags& flags = state.options;
  std::string sessions = paths::sessions_dir();
  if (!sessions.starts_with('/')) sessions = paths::join(here, sessions);
  state.socket_path = session_path(sessions, flags.id, kSocketSuffix);
  state.record_path = session_path(sessions, flags.id, kRecordSuffix);
  state.log_path = session_path(sessions, flags.id, kLogSuffix);
  if (!unix_address(state.socket_path + ".tmp")) {
    return failure("cannot listen on " + state.socket_path + ".tmp");
  }
  if (session_already_held(state.socket_path)) {
    return Error{"session " + flags.id + " is already held", status_number(HolderExitCode::kRefused)};
  }
  return sessions;
}

// Detaches from the starter's session and terminal, and ignores hang-ups and closed pipes.
void detach() {
  ::setsid();
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

// A program started for a session that is then not served: hung up with its group, killed after
// the grace if it lingers, and reaped.
void end_program(TerminalSession& term) {
  end_group(term.child_pid, kKillGrace);
  ::close(term.pty_fd);
  term.pty_fd = -1;
  term.pty_open = false;
}

// Every step of a terminal session's start-up up to its running program; `undo` learns what each
// step made.
Result<void> start_terminal_session(HolderState& state, FirstViewer& first, bool& had_first, Undo& undo) {
  const HolderFlags& flags = state.options;
  const std::string here = current_folder();
  Result<std::string> sessions_dir = session_paths(state, here);
  if (!sessions_dir.ok()) return sessions_dir.error();
  const std::string& sessions = *sessions_dir;

  if (Result<void> made = make_sessions_folder(sessions, undo); !made.ok()) return made;
  TerminalSession& term = std::get<TerminalSession>(state.session);
  term.marks_dir = absolute_path(session_path(sessions, flags.id, kMarksSuffix), here);
  if (Result<void> made = make_marks_folder(term.marks_dir, undo); !made.ok()) return made;

  detach();
  // What the session's programs leave behind when their parent ends (a server that forked
  // itself off) stays below this holder, the session's own, instead of going to whoever is above:
  // a lane that started this session must not take it for its own leftover.
  (void)become_child_subreaper();
  prepare_session_env(flags.id, term.marks_dir);
  if (::chdir(flags.cwd.c_str()) != 0) return failure("cannot chdir to " + flags.cwd);

  if (Result<void> bound = bind_first_socket(state, undo); !bound.ok()) return bound;
  first = wait_first_viewer(state.listen_fd, flags.owner_only, [] { return StartSignals::caught() != 0; });
  if (StartSignals::caught() != 0) return stopped();
  // Killed in the wait: the program is not started, and the caller gives the session up.
  if (first.kill) return {};
  had_first = first.fd >= 0;
  set_nonblocking(state.listen_fd);

  if (Result<void> started = start_program(term, flags.command, first.cols, first.rows); !started.ok()) {
    if (first.fd >= 0) ::close(first.fd);
    return started;
  }
  undo.add([&term] { end_program(term); });
  return {};
}

// Opens the lane's event log (`codex`, `grok` and `sorl`); a log this start created goes again
// when a later step fails.
Result<void> open_event_log(HolderState& state, const std::string& sessions, Undo& undo) {
  const std::string path = session_path(sessions, state.options.id, kEventsSuffix);
  struct stat st {};
  const bool existed = ::lstat(path.c_str(), &st) == 0;
  Result<EventsLog> log = open_events_file(sessions, state.options.id);
  if (!log.ok()) return failure("events file: " + log.error().message);
  const int fd = log->fd;
  undo.add([fd] { ::close(fd); });
  if (!existed) undo.made_file(path);
  state.events = std::move(*log);
  return {};
}

// Every step of an agent lane's start-up up to its running tool (`claude` and `codex`; `grok`
// and `sorl` start one per turn); `undo` learns what each step made.
Result<void> start_lane_session(HolderState& state, Undo& undo) {
  const HolderFlags& flags = state.options;
  const Vendor vendor = *flags.agent;
  Result<std::string> sessions_dir = session_paths(state, current_folder());
  if (!sessions_dir.ok()) return sessions_dir.error();
  const std::string& sessions = *sessions_dir;

  if (Result<void> made = make_sessions_folder(sessions, undo); !made.ok()) return made;
  if (vendor != Vendor::Claude) {
    if (Result<void> opened = open_event_log(state, sessions, undo); !opened.ok()) return opened;
  }

  detach();
  prepare_session_env(flags.id, std::nullopt);
  if (::chdir(flags.cwd.c_str()) != 0) return failure("cannot chdir to " + flags.cwd);

  if (Result<void> bound = bind_first_socket(state, undo); !bound.ok()) return bound;
  set_nonblocking(state.listen_fd);

  LaneSession session;
  session.world = LaneWorld{process_env(), login_shell(), {}, {}};
  session.lane = lane_new(vendor, flags.cwd, flags.vendor_args,
                          session_path(sessions, flags.id, kAgentLogSuffix));
  // What the tool leaves behind comes to the holder, which reaps it and ends it with the lane;
  // the holders of sessions it started come too, and are spared.
  session.lane.ends_adopted = become_child_subreaper();
  session.world.children.fate = adopted_holders_judge(sessions, boot_id(), kLaneSettle);
  claude_mcp_config_file(session.lane, flags.crew, session.world.env);
  lane_set_options(session.lane, flags.model, flags.provider, flags.effort);
  if (flags.resume) {
    if (Result<void> resumed = lane_resume_id(session.lane, *flags.resume); !resumed.ok()) {
      return Error{"vendor_no_resume: " + resumed.error().message,
                   status_number(HolderExitCode::kVendorNoResume)};
    }
  }
  if (StartSignals::caught() != 0) return stopped();
  if (vendor == Vendor::Claude || vendor == Vendor::Codex) {
    if (Result<void> started = lane_spawn(session.lane, std::nullopt, session.world.env,
                                          session.world.shell);
        !started.ok()) {
      return failure("agent lane: " + started.error().message);
    }
  }
  state.session = std::move(session);
  undo.add([&state] {
    if (LaneSession* lane = lane_of(state)) lane_stop(lane->lane, lane->world.children);
  });
  return {};
}

void log_lane_start(HolderState& state) {
  const LaneSession& session = *lane_of(state);
  const AgentLane& lane = session.lane;
  const std::string pid = lane.child ? std::to_string(lane.child->pid) : "0";
  holder_log(state, "start crew=" + state.options.crew + " pid=" + pid + " size=" +
                        std::to_string(state.cols) + "x" + std::to_string(state.rows) +
                        " cmd=agent " + std::string(word(lane.vendor)) + " " +
                        join_args(vendor_argv(lane, std::nullopt, session.world.env), 0) + " holder=" +
                        std::string(kProgramAndVersion));
}

}  // namespace

std::string absolute_path(std::string_view path, std::string_view cwd) {
  std::string whole = path.starts_with('/') ? std::string(path) : paths::join(cwd, path);
  std::string out;
  std::size_t at = 0;
  while (at <= whole.size()) {
    std::size_t slash = whole.find('/', at);
    if (slash == std::string::npos) slash = whole.size();
    const std::string_view part(whole.data() + at, slash - at);
    if (!part.empty() && part != ".") {
      out.push_back('/');
      out.append(part);
    }
    at = slash + 1;
  }
  return out.empty() ? "/" : out;
}

bool session_already_held(const std::string& socket_path) { return socket_accepts(socket_path); }

namespace {

// The end of every start-up: the first record, which makes the session known, then the signals'
// default action back. An Error when the record cannot be written (a session nobody can list
// must not run) or a signal came first; the caller then takes back what the start made.
Result<void> go_live(HolderState& state, StartSignals& signals, Undo& undo) {
  if (StartSignals::caught() != 0) return stopped();
  if (Result<void> written = write_record(state); !written.ok()) {
    return failure("cannot write the session record: " + written.error().message);
  }
  undo.made_file(state.record_path);
  if (signals.finish() != 0) return stopped();
  return {};
}

// The holder's answer to a start-up that failed: its message, and the signal that ended it, if
// one did, so the process ends by it once the message is out.
Outcome start_failed(const Error& error) {
  Outcome out = die_with(error.message, error.code);
  out.end_signal = StartSignals::caught();
  return out;
}

// Holder mode for an agent lane: no pseudo-terminal and no wait for a first viewer.
Outcome run_lane_holder(HolderState state) {
  StartSignals signals;
  Undo undo;
  state.session = LaneSession{};
  Result<void> started = start_lane_session(state, undo);
  if (started.ok()) {
    state.now = read_now();
    state.created_at = state.now.wall;
    state.rate_tick = state.now.mono;
    state.boot_id = boot_id();
    started = go_live(state, signals, undo);
  }
  if (!started.ok()) return start_failed(started.error());
  undo.keep();
  log_lane_start(state);
  holder_loop(state);
  return ok_outcome();
}

// A kill asked for during the first-viewer wait, before the program was started: nothing of the
// session runs, so what the start made (the socket, the marks folder, the folders on the way) is
// taken back as for a start that failed, and only then is the asker's connection closed. The
// holder ends as after any kill, status 0, and leaves no file behind: no record was ever
// written, and the session log, which would outlive it, is not begun for a session that never
// ran. A script that starts a session and ends it at once is left with nothing of it.
Outcome give_up_in_wait(FirstViewer& first, Undo& undo) {
  undo.run();
  ::close(first.fd);
  first.fd = -1;
  return ok_outcome();
}

// Holder mode for a terminal session.
Outcome run_terminal_holder(HolderState state) {
  StartSignals signals;
  Undo undo;
  FirstViewer first;
  bool had_first = false;
  Result<void> started = start_terminal_session(state, first, had_first, undo);
  if (started.ok() && first.kill) return give_up_in_wait(first, undo);
  if (started.ok()) {
    state.now = read_now();
    state.created_at = state.now.wall;
    state.rate_tick = state.now.mono;
    state.boot_id = boot_id();
    state.cols = first.cols;
    state.rows = first.rows;
    if (had_first) admit_first_viewer(state, first);
    started = go_live(state, signals, undo);
  }
  if (!started.ok()) return start_failed(started.error());
  undo.keep();
  log_start(state, first, had_first);
  for (const Frame& frame : first.after_size) {
    if (state.finished) break;
    handle_viewer_frame(state, 1, frame);
  }
  holder_loop(state);
  return ok_outcome();
}

}  // namespace

Outcome run_holder(HolderFlags flags) {
  close_inherited_descriptors();
  HolderState state;
  state.options = std::move(flags);
  // A lane leaves the allocator as it is: one large event passes through several buffers of
  // its size (the pending line, the parser's, the event line, the ring's copy), and with a
  // mapping of its own for each of them the fresh pages cost more than reading the event. Its
  // ring keeps up to 32 MiB of events anyway; the heap's free part goes back when a turn ends.
  if (state.options.agent) return run_lane_holder(std::move(state));
  // A terminal session's buffers of 128 KiB and more (a new viewer's replay of up to 1 MiB,
  // what a slow viewer has not taken yet) get mappings of their own, which go back to the
  // system when freed. Left to itself the allocator raises that threshold once such a buffer is
  // freed and keeps the later ones in its heap, so a holder that once served many viewers at a
  // time would stay megabytes larger for the rest of its life.
  ::mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
  return run_terminal_holder(std::move(state));
}

}  // namespace ovix
