// The remote attach bridge: a remote person's TCP connection joined to a session holder's Unix
// socket. The listener says hello to the holder for the person, tells the person `granted`, then
// relays bytes both ways without reading them, until one side ends or the listener ends the
// attach (a roster change, an owner's drop, a stop or a quit).
//
// Both directions run as asynchronous operations on the service's queue, so the live table, the
// end reasons, the holder socket and the counters are touched from that one thread and need no
// lock:
//   - remote to holder: one receive of up to 64 KiB at a time; for a role that may type the bytes
//     are written whole to the holder before the next receive (a failed write ends the attach);
//     a viewer's bytes are received and dropped, so that the close of its connection is seen.
//   - holder to remote: one read of up to 64 KiB, then exactly those bytes sent whole to the
//     remote, and only then the next read. One send is in flight at a time, which paces the
//     holder's output to the remote's speed.
//
// The goodbye of an attach the listener ends is a 'j' frame in the same stream as the holder's
// frames, so it may only go out between two of them: the bridge follows the frame boundaries of
// what it relays. When `end` asks for the goodbye while the relayed stream sits between frames and
// nothing is being sent, `end` sends it itself. Otherwise the bridge owes it: it finishes the
// frame under way (relaying no byte past its end) and sends the goodbye then, and the holder
// socket is shut down only after that. When that does not happen within a short wait (a holder
// that never finishes its frame, a remote that reads nothing), the attach ends without a goodbye:
// a goodbye in the middle of a frame would corrupt the stream.
//
// The holder socket is closed exactly once, by the holder-to-remote side when its reads end; the
// other side and `stop` only shut it down, and only while it is open.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>

#include "core/access/access.h"
#include "core/access/remote_viewer.h"
#include "listen/frame_cursor.h"
#include "listen/live_table.h"

namespace mox {

class ListenerServer;

class AttachBridge : public std::enable_shared_from_this<AttachBridge> {
 public:
  // Joins the remote `connection` to the holder of session `id` for the admitted `peer` and
  // `grant` (whose role the holder is told in the hello), as a live session of the server's;
  // {"error":"no session <id>"} when the holder's socket cannot be reached at once or is not one
  // of this user's. On q().
  static void start(ListenerServer& server, const LiveTable::Connection& connection,
                    const std::string& id, const RemoteViewer::Peer& peer,
                    const Access::Grant& grant, const std::string& project);

  AttachBridge(const AttachBridge&) = delete;
  AttachBridge& operator=(const AttachBridge&) = delete;

 private:
  static constexpr std::size_t kRelayChunk = 65536;

  AttachBridge(ListenerServer& server, LiveTable::Connection remote);

  // Sends `bytes` to the remote; `then` runs once the send is processed, whatever its outcome.
  template <typename Then>
  void send(std::string_view bytes, Then then);
  // One read of up to kRelayChunk bytes from `socket` into `buffer`, handed to `then`.
  template <typename Socket>
  void readInto(Socket& socket, std::array<char, kRelayChunk>& buffer,
                void (AttachBridge::*then)(const asio::error_code& error, std::size_t count));

  // Holder to remote.
  void readHolder();
  void onHolder(const asio::error_code& error, std::size_t count);
  void afterSend();
  void sendGoodbye();

  // The live entry's goodbye and stop: the refused frame when it can go out now, else nothing,
  // and the frame is sent by the relay once the frame under way is complete.
  std::string goodbye(const std::string& reason);
  void stop();

  void shutHolder();
  // The holder side's reads have ended: closes both sides and writes the audit entry.
  void finish();

  // Remote to holder.
  void readRemote();
  void onRemote(const asio::error_code& error, std::size_t count);
  void remoteGone();

  ListenerServer& server_;
  asio::local::stream_protocol::socket holder_;
  LiveTable::Connection remote_;
  std::string key_, actor_, id_, project_;
  Access::Grant grant_;
  double started_ = 0;
  std::int64_t bytes_ = 0;  // relayed from the holder to the remote
  FrameCursor cursor_;      // of what was relayed to the remote
  std::array<char, kRelayChunk> fromHolder_{};
  std::array<char, kRelayChunk> fromRemote_{};
  bool sending_ = false;    // a send to the remote is in flight
  bool ending_ = false;     // the listener ended the attach: no more holder bytes go out
  std::optional<std::string> owedGoodbye_;  // to be sent at the next frame boundary
  bool stopAsked_ = false;  // `stop` came while the goodbye was still owed
  bool holderShut_ = false;
  bool finished_ = false;   // the holder side is closed and the remote cancelled
  asio::steady_timer boundaryTimer_;
};

}  // namespace mox
