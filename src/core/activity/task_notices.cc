/*
 * Reads the outcome of background commands out of transcript rows and fetches the end of their
 * output files. notificationText picks the text of a row that holds an opener, notifications cuts
 * that text at each opener, and each block becomes a notice once its id and state are known. The
 * same opener constant serves the picking and the cutting, so the two agree on what counts as a
 * block. outputTail stands apart and takes a path from its caller.
 */
#include "core/activity/task_notices.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json_fields.h"
#include "base/text/case_map.h"
#include "base/utf8.h"
#include "core/transcript/agent_stream.h"

namespace mox::AgentPipeline {

namespace {

using Json = nlohmann::json;

bool holdsOpener(std::string_view text) { return text.find(noticeOpener) != std::string_view::npos; }

// The exit status matters only for "completed": with 1 it is failed, with 0 or no status it is
// passed. "failed" stays failed even beside an exit status of 0.
std::optional<State> stateOf(std::string_view status, const std::optional<std::int64_t>& exit) {
  if (status == "completed") return exit && *exit != 0 ? State::failed : State::passed;
  if (status == "failed") return State::failed;
  if (status == "killed" || status == "stopped" || status == "cancelled") return State::stopped;
  return std::nullopt;
}

std::optional<Notice> notice(std::string_view block) {
  std::optional<std::string> id = AgentStream::tagged(block, "tool-use-id");
  if (!id) return std::nullopt;
  const std::optional<std::string> status = AgentStream::tagged(block, "status");
  std::optional<std::int64_t> exit;
  constexpr std::string_view words = "exit code ";
  if (const std::size_t at = block.find(words); at != std::string_view::npos) {
    // Only the first "exit code " is tried. When no integer can be read after it, `exit` stays
    // empty and a completed block counts as passed.
    exit = leadingInteger(block.substr(at + words.size()));
  }
  // A missing status is passed on as empty text, which matches no known word, so the block is
  // dropped.
  const std::optional<State> state = stateOf(status ? ovix::text::to_lower(*status) : std::string(), exit);
  if (!state) return std::nullopt;
  return Notice{std::move(*id), *state, exit, AgentStream::tagged(block, "output-file")};
}

}  // namespace

std::optional<std::string> notificationText(const Json& row) {
  // An attachment whose prompt holds no opener does not end the search; the row is then still
  // tried as a user message.
  if (const Json* attachment = ovix::json::object_field(row, "attachment")) {
    if (const std::string* prompt = ovix::json::text_field(*attachment, "prompt"); prompt && holdsOpener(*prompt)) {
      return *prompt;
    }
  }
  const std::string* type = ovix::json::text_field(row, "type");
  if (type == nullptr || *type != "user") return std::nullopt;
  const Json* message = ovix::json::object_field(row, "message");
  if (message == nullptr) return std::nullopt;
  const Json* content = ovix::json::field(*message, "content");
  if (content == nullptr) return std::nullopt;
  if (content->is_string()) {
    const std::string& text = content->get_ref<const std::string&>();
    if (holdsOpener(text)) return text;
    return std::nullopt;
  }
  if (!ovix::json::is_list_of_objects(*content)) return std::nullopt;
  std::optional<std::string> joined;
  for (const Json& block : *content) {
    const std::string* text = ovix::json::text_field(block, "text");
    if (text == nullptr || !holdsOpener(*text)) continue;
    if (joined) {
      *joined += '\n';
      *joined += *text;
    } else {
      joined = *text;
    }
  }
  return joined;
}

std::vector<Notice> notifications(std::string_view text) {
  std::vector<Notice> out;
  std::size_t at = text.find(noticeOpener);
  while (at != std::string_view::npos) {
    const std::size_t start = at + noticeOpener.size();
    // `at` moves to the next opener before the block is read: it marks this block's end and the
    // next round's start, so a block that yields no notice cannot stop the scan.
    at = text.find(noticeOpener, start);
    const std::size_t end = at == std::string_view::npos ? text.size() : at;
    if (std::optional<Notice> n = notice(text.substr(start, end - start))) out.push_back(std::move(*n));
  }
  return out;
}

std::optional<std::string> outputTail(const std::string& path) {
  // Not blocking on open: a FIFO would otherwise wait for a writer for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> result;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t size = st.st_size;
    // A file of 70000 bytes is read from offset 4464; one shorter than the limit is read from 0.
    off_t offset = size >= static_cast<off_t>(outputTailBytes) ? size - static_cast<off_t>(outputTailBytes) : 0;
    std::string bytes(outputTailBytes, '\0');
    std::size_t got = 0;
    bool failed = false;
    // pread may deliver less than was asked for, so reading goes on until the buffer is full or
    // the file ends. An interrupted call is repeated at the same offset.
    while (got < bytes.size()) {
      const ssize_t r = ::pread(fd, bytes.data() + got, bytes.size() - got, offset);
      if (r < 0) {
        if (errno == EINTR) continue;
        failed = true;
        break;
      }
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
      offset += r;
    }
    // The unused zero fill is cut off before decoding. After a read error the bytes already
    // fetched are discarded too, so a partial tail is never returned.
    bytes.resize(got);
    if (!failed && got > 0) result = ovix::utf8::lossy(bytes);
  }
  ::close(fd);
  return result;
}

}  // namespace mox::AgentPipeline
