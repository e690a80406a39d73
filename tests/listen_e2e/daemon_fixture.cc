/*
 * Sets up a home folder for the daemon, runs the daemon in it, and talks to it over TCP from
 * chosen source addresses or over its control socket. A DaemonHome writes the table, roster and
 * session records, and its environment leads the process of a ListenDaemon to them; the same home
 * is then polled for log and audit entries. A Peer gathers everything its connection has received,
 * and its line and frame readers parse that text afresh on each call. Waiting calls report a
 * passed deadline through an empty or false result or through what has arrived so far, so callers
 * must check it.
 */
#include "listen_e2e/daemon_fixture.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <utility>

#include "base/files.h"
#include "base/private_folder.h"
#include "base/unix_socket.h"
#include "base/whole_file.h"
#include "core/access/access.h"
#include "core/access/remote_viewer.h"
#include "listen_e2e/net_namespace.h"
#include "test_paths.h"

namespace mox::e2e {

using nlohmann::json;
using ovix::test::Clock;

namespace {

// Sets `found` to the first item that satisfies `match`; whether there was one.
template <typename T, typename Match>
bool first(const std::vector<T>& items, const Match& match, std::optional<T>& found) {
  for (const auto& item : items) {
    if (match(item)) {
      found = item;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string listenProgram() { return ovix::test::build_dir() + "/mox-listen"; }

DaemonHome::DaemonHome() {
  // The holders write where the daemon reads: the sessions folder under the home.
  sandbox.sessions = RemoteViewer::sessionsDir(sandbox.home);
  // The sessions path must be replaced before this, because the environment takes the value it has
  // now.
  sandbox.env.set("MOX_SESSIONS_DIR", sandbox.sessions);
  ovix::ensure_private_folder(sandbox.sessions);
  ovix::ensure_private_folder(sandbox.home + "/.config/mox");
  // Only the path is chosen here; the file does not exist until table() writes it.
  tablePath_ = sandbox.path("tailscale.json");
}

std::string DaemonHome::project() const { return Access::projectOfCwd(sandbox.home); }

void DaemonHome::table(const json& table) {
  ovix::files::write_whole(tablePath_, table.dump());
}

json DaemonHome::castTable(bool tailscaleUp) const {
  auto who = [](const std::string& login, const std::string& node) {
    return json{{"UserProfile", {{"LoginName", login}, {"DisplayName", login}}},
                {"Node", {{"ComputedName", node}, {"Name", node + ".tail.ts.net."}}}};
  };
  json tagged = who("tagged-devices", "ci-box");
  // The roster from castRoster() knows this device by its tag, not by a login, so the tag here and
  // the one there must stay the same.
  tagged["Node"]["Tags"] = json::array({"tag:ci"});
  // Both branches are wrapped in json because a conditional needs one common type; with
  // tailscaleUp false the address is null while the whois entries stay.
  json table{{"ip", tailscaleUp ? json(kDaemonAddress) : json(nullptr)},
             {"whois",
              {{kDaemonAddress, who("owner@example.com", "studio")},
               {peerAddress(kOwnerLaptop), who("owner@example.com", "laptop")},
               {peerAddress(kAna), who("ana@example.com", "ana-mac")},
               {peerAddress(kBo), who("bo@example.com", "bo-mac")},
               {peerAddress(kAgent), tagged},
               {peerAddress(kStranger), who("eve@example.com", "eve-pc")},
               {peerAddress(kHangs), "hang"},
               {peerAddress(kFails), "fail"}}}};
  return table;
}

void DaemonHome::roster(const std::string& text) {
  const std::string path = Access::defaultPath(sandbox.home);
  ovix::files::write_whole(path, text);
}

std::string DaemonHome::castRoster() const {
  const std::time_t now = std::time(nullptr);
  // The day is taken in UTC, so the agent's "since" does not depend on the time zone of the
  // machine.
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char today[16];
  std::strftime(today, sizeof today, "%Y-%m-%d", &utc);
  const std::string p = "\"" + project() + "\"";
  return "[[people]]\nlogin = \"ana@example.com\"\nrole = \"driver\"\nprojects = [" + p +
         "]\n\n[[people]]\nlogin = \"bo@example.com\"\nrole = \"viewer\"\nprojects = [" + p +
         "]\n\n[[agents]]\ntag = \"tag:ci\"\nprojects = [" + p + "]\nsince = \"" + today +
         "\"\n";
}

std::string DaemonHome::log() const {
  // A log that cannot be read counts as empty, so polling may begin before the daemon has created
  // it.
  return ovix::files::read_all(sandbox.home + "/Library/Logs/Mox/listener.log").value_or("");
}

bool DaemonHome::untilLog(const std::string& text, std::chrono::milliseconds deadline) const {
  // The whole log is searched each time, so a line written before the call also satisfies it. To
  // wait for a new occurrence, count them or look only past an earlier length.
  return ovix::test::wait_until([&] { return log().find(text) != std::string::npos; }, deadline);
}

std::vector<AccessAudit::Entry> DaemonHome::audit() const {
  return AccessAudit::recent(1000, AccessAudit::defaultPath(sandbox.home));
}

std::optional<AccessAudit::Entry> DaemonHome::untilAudit(
    const std::function<bool(const AccessAudit::Entry&)>& match,
    std::chrono::milliseconds deadline) const {
  std::optional<AccessAudit::Entry> found;
  // The audit is read again on each poll; `found` stays empty when the deadline passes without a
  // match.
  ovix::test::wait_until([&] { return first(audit(), match, found); }, deadline);
  return found;
}

void DaemonHome::fakeRecord(const std::string& id, json record) const {
  record["id"] = id;
  // The test's own pid names a process that is alive for as long as the test runs.
  record["holder_pid"] = static_cast<long long>(::getpid());
  const std::string path = sandbox.sessions + "/" + id + ".json";
  ovix::files::write_whole(path, record.dump());
}

ovix::test::Env DaemonHome::env() const {
  // Works on a copy, so the additions do not reach holders started from the sandbox's environment.
  // Variables set in the sandbox after start() do not reach the running daemon.
  ovix::test::Env env = sandbox.env;
  env.set("FAKE_TAILSCALE_TABLE", tablePath_).set("SHELL", "/bin/sh");
  return env;
}

// Only a reference is kept, so the home must outlive the daemon; declare it first.
ListenDaemon::ListenDaemon(DaemonHome& home) : home_(home) {}

ListenDaemon::~ListenDaemon() {
  // Once waitExit() has collected the exit, the pid may belong to another process and must not be
  // signalled.
  if (!process_ || status_) return;
  // Ended as a user ends it, so that it ends what it started (a whois still going) as it must;
  // the run's check of what is left behind holds it to that. Only a daemon that does not go is
  // killed.
  ::kill(process_->pid(), SIGTERM);
  if (!process_->wait(kWait)) process_->kill_and_reap();
}

bool ListenDaemon::start(bool serving, const std::string& through) {
  ovix::test::Process::Options options;
  options.env = home_.env();
  options.stdout_path = home_.sandbox.path("listen.out");
  options.stderr_path = home_.sandbox.path("listen.err");
  options.cwd = home_.home();
  // With `through`, that program is run instead and gets the daemon's path as its only argument.
  // It has to replace itself with the daemon, keeping its pid, for the start line below to match.
  if (!through.empty()) options.args = {listenProgram()};
  process_.emplace(
      ovix::test::Process::start(through.empty() ? listenProgram() : through, options));
  // A daemon that dies on the way is noticed at once, not at the deadline.
  auto logged = [&](const std::string& text) {
    // The wait ends on the text or on the exit, so the log is read once more to tell them apart; a
    // daemon that wrote the line and then exited still counts as having logged it.
    return ovix::test::wait_until([&] {
             return home_.log().find(text) != std::string::npos ||
                    process_->wait(std::chrono::milliseconds(0)).has_value();
           }) &&
           home_.log().find(text) != std::string::npos;
  };
  // The pid keeps a start line left in this home by an earlier daemon from being taken for this
  // one's.
  if (!logged(" I starting, pid " + std::to_string(process_->pid()) + "\n")) return false;
  return !serving || logged(" I remote: serving on ");
}

pid_t ListenDaemon::pid() const { return process_ ? process_->pid() : -1; }

std::optional<int> ListenDaemon::waitExit(std::chrono::milliseconds deadline) {
  if (!process_) return std::nullopt;
  const auto raw = process_->wait(deadline);
  if (!raw) return std::nullopt;
  // An end by signal gives no exit code, so the caller sees nullopt, as on a timeout, but status_
  // becomes -1 so that the destructor leaves the process alone. An exit with code 3 arrives as raw
  // status 768 and is returned as 3.
  if (!WIFEXITED(*raw)) {
    status_ = -1;
    return std::nullopt;
  }
  status_ = WEXITSTATUS(*raw);
  return status_;
}

std::string ListenDaemon::stderrText() const {
  return ovix::test::read_file(home_.sandbox.path("listen.err")).value_or("");
}

namespace {

// Reads from `fd` into `into` until `done` holds, the stream ends (sets `ended`) or the deadline.
void readInto(int fd, std::string& into, bool& ended,
              const std::function<bool(const std::string&)>& done,
              std::chrono::milliseconds deadline) {
  // One deadline covers the whole read, so a sender that trickles bytes cannot extend it.
  const auto until = Clock::now() + deadline;
  char buffer[65536];
  // `done` is asked before the first read, so text received earlier can satisfy it without
  // waiting.
  while (!ended && !done(into)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the time left decides whether to
    // stop.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read error, such as a reset connection, counts as the end just as an orderly close does.
    if (n <= 0) {
      ended = true;
      return;
    }
    into.append(buffer, static_cast<std::size_t>(n));
  }
}

std::vector<json> jsonLines(const std::string& text) {
  std::vector<json> lines;
  std::size_t start = 0;
  // Text after the last newline is left out as incomplete. A line that is not JSON becomes null
  // and keeps its place: `{"a":1}`, `xx` and an unfinished `{"b"` give two items, the object and
  // null.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(json::parse(text.substr(start, end - start), nullptr, false));
    if (lines.back().is_discarded()) lines.back() = nullptr;
  }
  return lines;
}

}  // namespace

std::optional<json> ListenDaemon::control(const std::string& request) const {
  const int fd = ovix::connect_unix(RemoteViewer::controlSocket(home_.home()));
  if (fd < 0) return std::nullopt;
  ovix::send_all(fd, request);
  std::string reply;
  bool ended = false;
  // The predicate never holds, so this reads until the daemon closes the connection or kWait
  // passes; the reply counts only if it is exactly one line of valid JSON.
  readInto(fd, reply, ended, [](const std::string&) { return false; }, kWait);
  ::close(fd);
  const auto lines = jsonLines(reply);
  if (lines.size() != 1 || lines[0].is_null()) return std::nullopt;
  return lines[0];
}

Peer::Peer(int n, int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, peerAddress(n).c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, kDaemonAddress, &remote.sin_addr);
  // Binding first makes the daemon see the peer's address as the source, with a port picked by the
  // kernel; for kThisMachine the kernel picks the address too. A failure leaves fd_ at -1, which
  // the other methods check for.
  if ((n != kThisMachine && ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    close();
  }
}

Peer::Peer(Peer&& other) noexcept
    : fd_(other.fd_), received_(std::move(other.received_)), ended_(other.ended_) {
  // Without this, both destructors would close the same descriptor.
  other.fd_ = -1;
}

Peer& Peer::operator=(Peer&& other) noexcept {
  if (this != &other) {
    // The connection held so far is closed before the other is taken over; the self-check keeps an
    // object from closing its own.
    close();
    fd_ = std::exchange(other.fd_, -1);
    received_ = std::move(other.received_);
    ended_ = other.ended_;
  }
  return *this;
}

Peer::~Peer() { close(); }

void Peer::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close harmless. What was received stays readable.
  fd_ = -1;
}

bool Peer::send(std::string_view bytes) { return fd_ >= 0 && ovix::send_all(fd_, bytes); }

bool Peer::sendLine(const json& request) { return send(request.dump() + "\n"); }

void Peer::shutdownSend() {
  // Ends only the sending side, so answers can still be read.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

const std::string& Peer::readUntil(const std::function<bool(const std::string&)>& done,
                                   std::chrono::milliseconds deadline) {
  // Bytes are added to those of earlier calls, and `done` sees all of them, not just the new ones.
  if (fd_ >= 0) readInto(fd_, received_, ended_, done, deadline);
  return received_;
}

bool Peer::readToEnd(std::chrono::milliseconds deadline) {
  readUntil([](const std::string&) { return false; }, deadline);
  return ended_;
}

std::vector<json> Peer::lines() const { return jsonLines(received_); }

std::optional<json> Peer::untilLine(const std::function<bool(const json&)>& match,
                                    std::chrono::milliseconds deadline) {
  std::optional<json> found;
  // Lines from before this call are matched too, and `match` must cope with null, which stands for
  // a line that is not JSON.
  readUntil([&](const std::string& text) { return first(jsonLines(text), match, found); },
            deadline);
  return found;
}

std::vector<ovix::Frame> Peer::frames(std::string* leftover) const {
  // A new decoder starts from the first byte each time, so repeated calls give the earlier frames
  // again; `leftover` receives the bytes of a frame still incomplete.
  ovix::FrameDecoder decoder;
  auto frames = ovix::decoder_push(decoder, received_);
  if (leftover) *leftover = decoder.buffer;
  return frames;
}

std::optional<ovix::Frame> Peer::untilFrame(const std::function<bool(const ovix::Frame&)>& match,
                                            std::chrono::milliseconds deadline) {
  std::optional<ovix::Frame> found;
  readUntil([&](const std::string&) { return first(frames(), match, found); }, deadline);
  return found;
}

std::string Peer::output() const {
  std::string out;
  for (const auto& frame : frames()) {
    if (frame.kind == 'o') out += frame.payload;
  }
  return out;
}

std::optional<json> ask(int n, const json& request) {
  Peer peer(n);
  if (!peer.connected()) return std::nullopt;
  // The result is not checked: a refusal may arrive whether or not the request got through, and it
  // is read below.
  peer.sendLine(request);
  peer.readToEnd();
  const auto lines = peer.lines();
  if (lines.size() != 1 || lines[0].is_null()) return std::nullopt;
  return lines[0];
}

bool becomeUser(uid_t uid) {
  const gid_t group = uid;
  // The groups must change while the process still has the privilege to do so, hence the user
  // last. Setting the real, effective and saved ids together leaves no way back, so call this only
  // in a process meant to stay that user.
  return ::setgroups(1, &group) == 0 && ::setresgid(group, group, group) == 0 &&
         ::setresuid(uid, uid, uid) == 0;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::optional<json> frameJson(const ovix::Frame& frame) {
  if (frame.kind != 'j') return std::nullopt;
  auto value = json::parse(frame.payload, nullptr, false);
  // Valid JSON that is not an object, such as an array or a number, is turned away too, so callers
  // can look up keys directly.
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

}  // namespace mox::e2e
