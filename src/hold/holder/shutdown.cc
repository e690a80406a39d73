#include "hold/holder/shutdown.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "hold/holder/events_log.h"
#include "hold/holder/session_status.h"

namespace ovix {
namespace {

// At shutdown: the session's last log lines, before anything is closed.
void session_flush_logs(HolderState& state) { holder_log_owed(state, /*force=*/true); }

// At shutdown: the session's own files, after the socket and the record.
void session_remove_files(HolderState& state) {
  if (TerminalSession* term = terminal(state); term && !term->marks_dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(term->marks_dir, ignored);
  }
}

}  // namespace

void holder_shutdown(HolderState& state) {
  if (state.finished) return;
  session_flush_logs(state);
  if (state.events) holder_log(state, events_size_line(*state.events));
  // A status held back by the rate of status frames still reaches the viewers before they go.
  if (state.status_due_at) {
    state.status_sent_at.reset();
    publish_status(state);
  }
  for (const Viewer& viewer : state.viewers) ::close(viewer.fd);
  state.viewers.clear();
  if (state.listen_fd >= 0) ::close(state.listen_fd);
  state.listen_fd = -1;
  ::unlink(state.socket_path.c_str());
  ::unlink(state.record_path.c_str());
  session_remove_files(state);
  state.finished = true;
}

}  // namespace ovix
