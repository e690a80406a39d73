// The follow stream: one remote follower reading a session's transcript as JSON lines. A header
// (or orientation frames), then each complete line appended to the file, raw or as digest lines,
// every batch closed by a cursor line the follower can resume from; a bare cursor line after 15
// seconds of nothing; an end line when the session goes.
//
// Everything of one follow runs on the server's queue (q()): the start, the 0.5 s timer, the
// connection's receive and send completions, the finish and the audit. Handlers hold the follow
// (shared) and the server by reference: the server stops its queue before anything else in
// its destructor, so no handler ever runs after the server is gone, and the handlers still
// pending then are destroyed with the queue's context.
//
// The file is reopened on every tick and never held open, so a rotated, replaced or truncated
// transcript is simply read as it is on the next tick. At most one send is outstanding at a
// time, and the cursor only advances by what was handed to the connection, so a slow follower
// never builds a backlog.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/steady_timer.hpp>

#include "core/access/access.h"
#include "core/access/lobby_role.h"
#include "core/access/remote_viewer.h"
#include "listen/live_table.h"

namespace mox {

class ListenerServer;

class FollowStream : public std::enable_shared_from_this<FollowStream> {
 public:
  // Follows session `id` on the remote `connection` for the admitted `peer` and `grant`, as a live
  // session of the server's: from `cursor` when it is still good for the `transcript` named,
  // else the last `lines` lines (1 to RemoteFollow::maxLines); as digest lines with `digest` (and
  // always for anybody but the owner), as an orientation first with `orient`. Answers
  // {"error":"no transcript for session <id>"} when there is nothing to follow. On q().
  static void start(ListenerServer& server, const LiveTable::Connection& connection,
                    const std::string& id, std::optional<std::uint64_t> cursor,
                    std::optional<std::string> transcript, std::int64_t lines, bool digest,
                    bool orient, const RemoteViewer::Peer& peer, const Access::Grant& grant,
                    const std::string& project);

  FollowStream(const FollowStream&) = delete;
  FollowStream& operator=(const FollowStream&) = delete;

 private:
  FollowStream(ListenerServer& server, LiveTable::Connection conn, std::string id,
               const RemoteViewer::Peer& peer, const Access::Grant& grant, std::string project,
               bool digest, bool orient);

  // Answers the error when there is no transcript to follow; otherwise sends the opening,
  // registers the live entry and starts receiving and ticking.
  void open(const std::optional<std::uint64_t>& cursor, const std::optional<std::string>& name,
            int lines);
  // The header line of the stream from `cursor` in a file of `size` bytes.
  std::string header(std::uint64_t cursor, std::uint64_t size, bool resumed) const;
  // The listener ends this follow: nothing more of the transcript follows the refusal. While a
  // batch is still on its way the refusal waits for it and is sent here, whole, after it (the
  // listener then sends nothing); sent into the middle of the batch it would cut a line in two.
  std::string goodbye(const std::string& reason);
  // The listener's goodbye has been written: tear down, unless the refusal is still ours to send.
  void stopped();
  // Reads and drops whatever the follower sends; its end or an error finishes the follow.
  void receive();
  // Runs tick() after `after`, and then every 0.5 s until the follow is done.
  void arm(std::chrono::milliseconds after);
  // Hands `data` to the connection as the one outstanding send; a failed send finishes, and so
  // does the end of a send made with `thenFinish`.
  void send(std::string data, bool thenFinish = false);
  // Writes as much as the connection takes at a time, so that a follower who reads slowly but
  // steadily is told from one who stopped: every write accepted is progress.
  void writeFrom(std::shared_ptr<std::string> buffer, std::size_t from, bool thenFinish);
  void sent(const asio::error_code& ec, bool thenFinish);
  // Sends what the transcript gained since the last tick (or the heartbeat, or the end line).
  void tick();
  // Closes the connection, takes the live entry out and writes the audit entry; once.
  void finish();

  ListenerServer& server_;
  LiveTable::Connection conn_;
  asio::steady_timer timer_;
  std::array<char, 4096> inbox_{};

  const std::string id_;
  const std::string home_;
  const std::string login_;
  const LobbyRole role_;
  const std::string project_;
  const std::string actor_;
  const std::string key_;
  const bool digest_;
  const bool orient_;

  std::string path_;
  std::uint64_t offset_ = 0;
  double started_ = 0;
  double lastSent_ = 0;
  double lastProgress_ = 0;  // when the outstanding send (or the goodbye) last moved
  bool inFlight_ = false;
  bool ending_ = false;       // the listener ended the follow: nothing more is read or sent
  std::optional<std::string> heldGoodbye_;  // a refusal that waits for the batch on its way
  bool endLineSent_ = false;  // the session ended and the end line is on its way
  bool done_ = false;
  std::string reason_ = "left";
  std::int64_t bytes_ = 0;
  std::int64_t lines_ = 0;
  std::int64_t scrubbed_ = 0;
};

}  // namespace mox
