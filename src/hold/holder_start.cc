#include "hold/holder_start.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <limits>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/boot_id.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/unix_socket.h"
#include "hold/broadcast.h"
#include "hold/exit.h"
#include "hold/holder_flags.h"
#include "hold/holder_loop.h"
#include "hold/record_store.h"
#include "hold/session_env.h"
#include "hold/session_log.h"
#include "hold/session_status.h"
#include "hold/version.h"

namespace ovix {
namespace {

constexpr std::size_t kWaitReadSize = 4096;
constexpr int kWaitPollMs = 100;
constexpr int kOwnMappingFrom = 128 << 10;

[[noreturn]] void fail(const std::string& message) { die_with(message, HolderExitCode::kUsage); }

std::string current_folder() {
  std::error_code ec;
  const auto path = std::filesystem::current_path(ec);
  return ec ? std::string("/") : path.string();
}

// Closes the connection the wait serves and forgets its hello and unfinished frame bytes, so
// nothing of it is lent to the next connection.
void forget(FirstViewer& pending) {
  if (pending.fd >= 0) ::close(pending.fd);
  pending = FirstViewer{};
}

// The first-viewer wait writes with a 2-second send time-out: its only write is a refusal.
void set_send_timeout(int fd) {
  timeval two{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &two, sizeof two);
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Frames of the connection the wait serves; true when they ended the wait (a size was taken).
// A refused connection is closed, and `pending` forgotten.
bool serve_wait_frames(FirstViewer& pending, const std::vector<Frame>& frames, bool owner_only) {
  bool size_taken = false;
  for (const Frame& frame : frames) {
    if (size_taken) {
      pending.after_size.push_back(frame);
      continue;
    }
    pending.sent_frame = true;
    if (frame.kind != kFrameJson) continue;
    const auto value = read_json_value(frame.payload);
    if (!value || !value->is_object()) continue;
    const auto op = value->find("op");
    if (op == value->end() || !op->is_string()) continue;
    if (*op == "hello" && !pending.hello) {
      pending.hello = parse_hello(*value);
      if (owner_only && pending.hello->role < Role::owner) {
        send_all(pending.fd, json_frame(owner_only_refusal()));
        forget(pending);
        return false;
      }
    } else if (*op == "resize" && (!pending.hello || pending.hello->role != Role::viewer)) {
      const auto cols = integer_field(*value, "cols");
      const auto rows = integer_field(*value, "rows");
      if (cols && rows) {
        pending.cols = window_side(cols, pending.cols, kMinCols);
        pending.rows = window_side(rows, pending.rows, kMinRows);
        size_taken = true;
      }
    }
  }
  return size_taken;
}

// Starts the command in a new pseudo-terminal of the given size; dies when that fails.
pid_t start_program(const std::vector<std::string>& command, std::uint64_t cols, std::uint64_t rows,
                    int& master) {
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
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    // The holder ignores SIGHUP and SIGPIPE; the session's programs start as in any terminal,
    // so a hang-up ends them and a closed pipe stops them.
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
  if (pid < 0) fail("forkpty failed (" + files::error_text(fork_error) + ")");
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  set_nonblocking(master);
  return pid;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out.push_back(' ');
    out += word;
  }
  return out;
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

bool record_names_live_holder(std::string_view record_text, std::string_view this_boot, pid_t self) {
  const nlohmann::json record = parse_record_text(record_text);
  // A dead holder's process id may since have been given to this very process.
  if (record.is_object()) {
    const auto pid = record.find("holder_pid");
    if (pid != record.end() && json_int64(*pid) == std::optional<std::int64_t>(self)) return false;
  }
  return record_is_live(record, this_boot);
}

bool session_already_held(const std::string& socket_path, const std::string& record_path) {
  if (const auto text = files::read_all(record_path)) {
    if (record_names_live_holder(*text, boot_id(), ::getpid())) return true;
  }
  // A listener whose backlog is full refuses a non-blocking connect with EAGAIN: it is alive.
  const int fd = connect_unix(socket_path, SOCK_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  return errno == EAGAIN;
}

int bind_session_socket(const std::string& socket_path) {
  const std::string tmp = socket_path + ".tmp";
  ::unlink(socket_path.c_str());
  ::unlink(tmp.c_str());
  const auto address = unix_address(tmp);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!address || fd < 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(fd, 4) != 0) {
    fail("cannot listen on " + tmp);
  }
  ::chmod(tmp.c_str(), 0600);
  if (::rename(tmp.c_str(), socket_path.c_str()) != 0) {
    fail("cannot move the socket into place at " + socket_path);
  }
  return fd;
}

FirstViewer wait_first_viewer(int listen_fd, bool owner_only) {
  const auto deadline = Monotonic::now() + kFirstViewerWait;
  FirstViewer pending;
  bool size_taken = false;
  while (!size_taken) {
    const auto now = Monotonic::now();
    if (now >= deadline) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd p{pending.fd >= 0 ? pending.fd : listen_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<long>(kWaitPollMs, left))) <= 0) continue;
    if (pending.fd < 0) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      set_send_timeout(fd);
      pending = FirstViewer{};
      pending.fd = fd;
      pending.accepted_at = Monotonic::now();
      continue;
    }
    char buffer[kWaitReadSize];
    const ssize_t n = ::read(pending.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      forget(pending);
      continue;
    }
    CappedPush push = decoder_push_capped(pending.decoder, std::string_view(buffer, static_cast<std::size_t>(n)));
    size_taken = serve_wait_frames(pending, push.frames, owner_only);
    if (push.over_cap && pending.fd >= 0) {
      forget(pending);
      size_taken = false;
    }
  }
  if (pending.fd < 0) return FirstViewer{};
  return pending;
}

namespace {

// Descriptors inherited from whoever started the holder (a test runner's log, the pipe of a shell
// that captures output) would stay open for the session's whole life and leak into its programs;
// an inherited pipe would also keep its reader from ever seeing the end. Only the standard
// streams are kept.
void close_inherited_descriptors() {
  if (::close_range(3, ~0U, 0) == 0) return;
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd) ::close(static_cast<int>(fd));
}

}  // namespace

void run_holder(ArgList args) {
  close_inherited_descriptors();
  // Buffers of 128 KiB and more (a new viewer's replay of up to 1 MiB, what a slow viewer has
  // not taken yet) get mappings of their own, which go back to the system when freed. Left to
  // itself the allocator raises that threshold once such a buffer is freed and keeps the later
  // ones in its heap, so a holder that once served many viewers at a time would stay megabytes
  // larger for the rest of its life.
  ::mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
  auto read = read_holder_flags(std::move(args), FlagEnv{paths::env("HOME"), paths::env("SHELL")});
  if (const auto* error = std::get_if<FlagError>(&read)) die_with(error->message, error->status);
  HolderFlags flags = std::move(std::get<HolderFlags>(read));
  if (flags.agent) fail("agent lanes are not available yet");

  // The sessions folder is made absolute before anything else, so that the change to the
  // session's working folder below cannot move the socket, the record or the log elsewhere.
  const std::string here = current_folder();
  std::string sessions = paths::sessions_dir();
  if (!sessions.starts_with('/')) sessions = paths::join(here, sessions);
  HolderState state;
  state.socket_path = paths::join(sessions, flags.id + ".sock");
  state.record_path = paths::join(sessions, flags.id + ".json");
  state.log_path = paths::join(sessions, flags.id + ".signals.log");

  // Refusals that must leave every file as it was: a socket path that cannot be bound (a cut
  // path would name another socket), and a session that another holder runs.
  if (!unix_address(state.socket_path + ".tmp")) fail("cannot listen on " + state.socket_path + ".tmp");
  if (session_already_held(state.socket_path, state.record_path)) {
    die_with("session " + flags.id + " is already held", HolderExitCode::kRefused);
  }

  // A sessions folder that cannot be made (a file in its place, or in place of a parent) is
  // reported as what it is: the marks folder would fail next, with a reason that hides the cause.
  std::error_code made, looked;
  std::filesystem::create_directories(sessions, made);
  if (made && !std::filesystem::is_directory(sessions, looked)) {
    fail("sessions folder " + sessions + ": " + files::error_text(made.value()));
  }
  ::chmod(sessions.c_str(), 0700);
  const std::string marks = absolute_path(paths::join(sessions, flags.id + ".marks"), here);
  if (::mkdir(marks.c_str(), 0700) != 0) fail("mark directory: " + files::error_text(errno));
  ::chmod(marks.c_str(), 0700);

  ::setsid();
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  prepare_session_env(flags.id, marks);
  if (::chdir(flags.cwd.c_str()) != 0) fail("cannot chdir to " + flags.cwd);

  state.listen_fd = bind_session_socket(state.socket_path);
  FirstViewer first = wait_first_viewer(state.listen_fd, flags.owner_only);
  set_nonblocking(state.listen_fd);

  state.child_pid = start_program(flags.command, first.cols, first.rows, state.pty_fd);
  state.pty_open = true;
  state.created_at = now_epoch_secs();
  state.rate_tick = Monotonic::now();
  state.boot_id = boot_id();
  state.cols = first.cols;
  state.rows = first.rows;
  state.id = flags.id;
  state.crew = flags.crew;
  state.cwd = flags.cwd;
  state.command = flags.command;
  state.recovered_from = flags.recovered_from;
  state.owner_only = flags.owner_only;
  state.cli_answers = flags.cli_answers;
  state.marks_dir = marks;

  std::optional<Hello> first_hello = first.hello;
  if (first.fd >= 0) {
    set_nonblocking(first.fd);
    Viewer viewer;
    viewer.number = 1;
    viewer.fd = first.fd;
    viewer.decoder = std::move(first.decoder);
    if (first_hello) {
      viewer.role = first_hello->role;
      viewer.read_only = first_hello->read_only;
      viewer.actor = first_hello->actor;
    }
    // Owner-only: a connection that has not yet shown who it is gets no output until it does
    // (or its grace has passed).
    viewer.held = state.owner_only && !first.sent_frame;
    viewer.accepted_at = first.accepted_at;
    state.viewers.push_back(std::move(viewer));
    state.next_viewer = 2;
    if (state.viewers.back().role != Role::viewer) state.resize_owner = 1;
    if (!send_bytes_to_viewer(state.viewers.back(), json_frame(session_status(state)),
                              WritePurpose::record, Monotonic::now())) {
      drop_viewer(state, 1, drop_reason(WritePurpose::record));
    }
  }
  write_record(state);
  holder_log(state.log_path, "start crew=" + state.crew + " pid=" + std::to_string(state.child_pid) +
                                 " size=" + std::to_string(state.cols) + "x" + std::to_string(state.rows) +
                                 " cmd=" + joined(state.command) + " holder=" +
                                 std::string(kProgramAndVersion));
  if (first.fd >= 0) {
    const std::string label = first_viewer_label(state.viewers);
    if (first_hello && first_hello->role == Role::viewer) {
      holder_log(state.log_path, label + " attached before the fork; 1 now; viewer 1 is read-only "
                                         "(the program starts at the default size)");
    } else {
      holder_log(state.log_path, label + " attached before the fork; 1 now, owns resize");
    }
    if (first_hello && first_hello->capped) {
      holder_log(state.log_path, label + " agent actor capped at viewer");
    }
    for (const Frame& frame : first.after_size) handle_viewer_frame(state, 1, frame);
  }
  holder_loop(state);
}

}  // namespace ovix
