#include "listen/follow_stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include <asio/steady_timer.hpp>
#include <asio/buffer.hpp>

#include "core/access/access_audit.h"
#include "core/transcript/events_digest.h"
#include "core/transcript/positional_file.h"
#include "core/transcript/remote_follow.h"
#include "core/transcript/transcript_digest.h"
#include "core/transcript/transcript_orient.h"
#include "listen/listener_server.h"
#include "listen/live_key.h"
#include "listen/regular_file.h"

namespace mox {

namespace {

using nlohmann::json;

constexpr auto kTickEvery = std::chrono::milliseconds(500);
constexpr int kBatchBudget = 1048576;
constexpr double kHeartbeatSeconds = RemoteFollow::heartbeat;
// A send that has not moved for this long means the follower has stopped reading: the follow is
// torn down instead of holding its connection for ever. The same silence makes a follower give
// the stream up on its side.
constexpr double kStalledSeconds = RemoteFollow::deadAfter;
// A follow the listener has ended is torn down once its refusal has had this long to leave, as
// the live table does with every goodbye.
constexpr double kGoodbyeSeconds = 3;

std::string endedLine() {
  return TranscriptOrient::json(json{{"op", "ended"}, {"reason", "the session ended"}});
}

// The size of the file now; 0 when it is missing or cannot be examined.
std::uint64_t fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// The agent tool's record of a process: <home>/.claude/sessions/<pid>.json when it holds a JSON
// object.
RemoteFollow::ClaudeRecord claudeRecords(const std::string& home) {
  return [home](std::int64_t pid) -> std::optional<json> {
    if (pid <= 0) return std::nullopt;
    return readObject(home + "/.claude/sessions/" + std::to_string(pid) + ".json");
  };
}

// The whole file as it is when opened, or nothing when it cannot be read.
std::optional<std::string> wholeFile(const std::string& path) {
  PositionalFile file(path);
  if (!file.ok() || !file.size()) return std::nullopt;
  std::string data;
  if (!file.read_at(0, static_cast<std::size_t>(*file.size()), data)) return std::nullopt;
  return data;
}

}  // namespace

FollowStream::FollowStream(ListenerServer& server, LiveTable::Connection conn, std::string id,
                           const RemoteViewer::Peer& peer, const Access::Grant& grant,
                           std::string project, bool digest, bool orient)
    : server_(server),
      conn_(std::move(conn)),
      timer_(server.q().context()),
      id_(std::move(id)),
      home_(server.settings().home),
      login_(grant.login),
      role_(grant.role),
      project_(std::move(project)),
      actor_(Access::actor(peer, grant)),
      key_(freshLiveKey()),
      digest_(digest),
      orient_(orient) {}

void FollowStream::open(const std::optional<std::uint64_t>& cursor,
                        const std::optional<std::string>& name, int lines) {
  auto record = server_.sessionList().record(id_);
  auto path = record ? RemoteFollow::transcriptPath(*record, home_, claudeRecords(home_))
                     : std::nullopt;
  if (!path) {
    ListenerServer::reply(conn_, json{{"error", "no transcript for session " + id_}});
    return;
  }
  path_ = *path;

  bool resumed = false;
  if (cursor && name && *name == RemoteFollow::transcriptName(path_) &&
      fileSize(path_) >= *cursor) {
    offset_ = *cursor;
    resumed = true;
  } else {
    offset_ = RemoteFollow::startOffset(path_, lines);
  }

  std::string opening;
  std::optional<std::string> whole;
  if (orient_ && !RemoteFollow::isEventsFile(path_)) whole = wholeFile(path_);
  if (whole) {
    TranscriptOrient::Result oriented = TranscriptOrient::project(
        *whole, home_, id_, RemoteFollow::transcriptName(path_), lines);
    for (const std::string& frame : oriented.frames) opening += frame;
    offset_ = oriented.next;
    bytes_ = static_cast<std::int64_t>(opening.size());
    lines_ = oriented.frames.size() < 2 ? 0 : static_cast<std::int64_t>(oriented.frames.size() - 2);
    scrubbed_ = oriented.scrubbed;
  } else {
    opening = header(offset_, fileSize(path_), resumed);
  }

  started_ = server_.settings().now();
  lastSent_ = started_;
  // The opening goes out as the first send of the stream: a tick must not write while it is
  // still on its way, or a large orientation and the first batch would interleave.
  send(std::move(opening));

  auto self = shared_from_this();
  LiveTable::Live entry;
  entry.login = login_;
  entry.actor = actor_;
  entry.session = id_;
  entry.project = project_;
  entry.role = role_;
  entry.since = started_;
  entry.conn = conn_;
  entry.goodbye = [self](const std::string& reason) { return self->goodbye(reason); };
  entry.stop = [self] { self->server_.q().post([self] { self->stopped(); }); };
  server_.liveTable().add(key_, std::move(entry));

  server_.log("I", "remote: " + actor_ + " following " + id_ +
                       (orient_ ? " (orient)" : digest_ ? " (digest)" : ""));
  receive();
  arm(std::chrono::milliseconds(0));
}

std::string FollowStream::header(std::uint64_t cursor, std::uint64_t size, bool resumed) const {
  return TranscriptOrient::json(
      json{{"op", "following"},
           {"cursor", cursor},
           {"id", id_},
           {"resumed", resumed},
           {"size", size},
           {"transcript", RemoteFollow::transcriptName(path_)},
           {"view", digest_ ? std::string(TranscriptDigest::schema) : std::string("raw")}});
}

std::string FollowStream::goodbye(const std::string& reason) {
  ending_ = true;
  lastProgress_ = server_.settings().now();
  std::string line = TranscriptOrient::json(json{{"op", "refused"}, {"reason", reason}});
  if (!inFlight_) return line;
  heldGoodbye_ = std::move(line);
  return std::string();
}

void FollowStream::stopped() {
  if (!heldGoodbye_) finish();
}

void FollowStream::receive() {
  auto self = shared_from_this();
  conn_->async_read_some(asio::buffer(inbox_), [self](const asio::error_code& ec, std::size_t) {
    if (ec) {
      self->finish();
      return;
    }
    self->receive();
  });
}

void FollowStream::arm(std::chrono::milliseconds after) {
  if (done_) return;
  timer_.expires_after(after);
  auto self = shared_from_this();
  timer_.async_wait([self](const asio::error_code& ec) {
    if (ec || self->done_) return;
    self->tick();
    self->arm(kTickEvery);
  });
}

void FollowStream::send(std::string data, bool thenFinish) {
  inFlight_ = true;
  lastProgress_ = server_.settings().now();
  writeFrom(std::make_shared<std::string>(std::move(data)), 0, thenFinish);
}

void FollowStream::writeFrom(std::shared_ptr<std::string> buffer, std::size_t from,
                             bool thenFinish) {
  if (from >= buffer->size()) {
    sent(asio::error_code(), thenFinish);
    return;
  }
  auto self = shared_from_this();
  conn_->async_write_some(
      asio::buffer(*buffer) + from,
      [self, buffer, from, thenFinish](const asio::error_code& ec, std::size_t n) {
        if (ec) {
          self->sent(ec, thenFinish);
          return;
        }
        self->lastProgress_ = self->server_.settings().now();
        self->writeFrom(buffer, from + n, thenFinish);
      });
}

void FollowStream::sent(const asio::error_code& ec, bool thenFinish) {
  if (thenFinish) {
    finish();
    return;
  }
  inFlight_ = false;
  if (ec) {
    finish();
  } else if (heldGoodbye_) {
    // Left set (empty): the listener's stop leaves the teardown to this send.
    send(std::exchange(*heldGoodbye_, std::string()), /*thenFinish=*/true);
  }
}

void FollowStream::tick() {
  double now = server_.settings().now();
  if (inFlight_ || ending_) {
    if (now - lastProgress_ > (ending_ ? kGoodbyeSeconds : kStalledSeconds)) {
      if (!ending_ && !endLineSent_) reason_ = "stopped reading";
      finish();
    }
    return;
  }

  auto record = server_.sessionList().record(id_);
  if (!record) {
    reason_ = "session ended";
    endLineSent_ = true;
    send(endedLine(), /*thenFinish=*/true);  // inFlight stays set for good
    return;
  }

  std::string pending;
  if (fileSize(path_) < offset_) {
    offset_ = 0;
    pending = header(0, fileSize(path_), false);
  }
  auto batch = RemoteFollow::read(path_, offset_, kBatchBudget);

  // The record is re-read each tick, so a session whose transcript moved to another file is
  // followed there, once the old file has nothing complete left to give.
  auto moved = RemoteFollow::transcriptPath(*record, home_, claudeRecords(home_));
  if (moved && *moved != path_ && !(batch && batch->next != offset_)) {
    path_ = *moved;
    offset_ = 0;
    pending = header(0, fileSize(path_), false);
    batch = RemoteFollow::read(path_, 0, kBatchBudget);
  }

  double elapsed = now - lastSent_;
  if (!batch) return;  // unreadable for now: no heartbeat either
  if (batch->next == offset_ && pending.empty() && elapsed < kHeartbeatSeconds) return;

  std::string out = std::move(pending);
  std::uint64_t at = batch->next;
  if (digest_ && RemoteFollow::isEventsFile(path_)) {
    EventsDigest::Digest d =
        EventsDigest::digest(batch->lines, batch->starts, batch->next, batch->full, home_);
    if (d.lines.empty() && d.next == offset_ && out.empty() && elapsed < kHeartbeatSeconds)
      return;
    for (const std::string& line : d.lines) out.append(line).push_back('\n');
    lines_ += static_cast<std::int64_t>(d.lines.size());
    scrubbed_ += d.scrubbed;
    at = d.next;
  } else if (digest_) {
    for (const std::string& line : batch->lines) {
      TranscriptDigest::Counted c = TranscriptDigest::counted(line, home_);
      for (const std::string& l : c.lines) out.append(l).push_back('\n');
      lines_ += static_cast<std::int64_t>(c.lines.size());
      scrubbed_ += c.scrubbed;
    }
  } else {
    for (const std::string& line : batch->lines) out.append(line).push_back('\n');
    lines_ += static_cast<std::int64_t>(batch->lines.size());
  }
  out += TranscriptOrient::json(json{{"op", "cursor"}, {"at", at}});
  offset_ = at;
  bytes_ += static_cast<std::int64_t>(out.size());
  lastSent_ = now;
  send(std::move(out));
}

void FollowStream::finish() {
  if (done_) return;
  done_ = true;
  timer_.cancel();
  asio::error_code ignored;
  conn_->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  conn_->close(ignored);

  if (server_.liveTable().remove(key_))
    server_.log("I", "remote: " + actor_ + " stopped following " + id_);
  const std::string ended = server_.liveTable().takeEndReason(key_).value_or(reason_);
  if (role_ == LobbyRole::owner) return;

  AccessAudit::Entry entry = server_.auditTrail().entry("follow", actor_, login_, started_);
  entry.session = id_;
  entry.project = project_;
  entry.view = orient_ ? "orient" : digest_ ? "digest" : "raw";
  entry.bytes = bytes_;
  entry.lines = lines_;
  entry.scrubbed = scrubbed_;
  entry.ended = ended;
  server_.auditTrail().write(entry);
}

void FollowStream::start(ListenerServer& server, const LiveTable::Connection& connection,
                         const std::string& id, std::optional<std::uint64_t> cursor,
                         std::optional<std::string> transcript, std::int64_t lines, bool digest,
                         bool orient, const RemoteViewer::Peer& peer, const Access::Grant& grant,
                         const std::string& project) {
  // Only the owner sees the transcript as stored; everybody else gets redacted digest lines,
  // and an orientation, which is digest lines itself, carries on in the digest.
  if (orient || grant.role != LobbyRole::owner) digest = true;
  int wanted = static_cast<int>(std::clamp<std::int64_t>(lines, 1, RemoteFollow::maxLines));
  std::shared_ptr<FollowStream> stream(
      new FollowStream(server, connection, id, peer, grant, project, digest, orient));
  stream->open(cursor, transcript, wanted);
}

}  // namespace mox
