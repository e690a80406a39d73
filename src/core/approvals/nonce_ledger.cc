#include "core/approvals/nonce_ledger.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/json_strict.h"
#include "base/paths.h"
#include "base/private_folder.h"
#include "core/approvals/presence_proof.h"
#include "core/common/user_folders.h"

namespace mox {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

// Whether a line of the form {"d":"A","n":"B"}, with neither '"' nor '\' in A or B, is the whole
// line: the shape every line of this writer has for plain texts. Such a line reads as (A, B)
// when it is JSON at all, so only a byte-for-byte match with a pair's own line can be that pair.
bool plain_shape(std::string_view line) {
  constexpr std::string_view kOpen = "{\"d\":\"";
  constexpr std::string_view kMiddle = "\",\"n\":\"";
  constexpr std::string_view kClose = "\"}";
  if (!line.starts_with(kOpen) || !line.ends_with(kClose)) return false;
  std::string_view rest = line.substr(kOpen.size(), line.size() - kOpen.size() - kClose.size());
  const std::size_t quote = rest.find('"');
  if (quote == std::string_view::npos || rest.substr(0, quote).find('\\') != std::string_view::npos) {
    return false;
  }
  rest.remove_prefix(quote);
  if (!rest.starts_with(kMiddle)) return false;
  rest.remove_prefix(kMiddle.size());
  return rest.find('"') == std::string_view::npos && rest.find('\\') == std::string_view::npos;
}

// Whether one line (without its line feed) records the pair whose own line is `own`.
bool line_records(std::string_view line, std::string_view own, std::string_view decision,
                  std::string_view nonce) {
  if (line == own) return true;
  if (line.empty() || line.size() > NonceLedger::kMaxLine || plain_shape(line)) return false;
  // Anything else is read as JSON: an object whose values are all strings, with `d` and `n`.
  const std::optional<nlohmann::json> value = ovix::json::parse_last_wins(line);
  if (!value || !value->is_object()) return false;
  for (const auto& [key, member] : value->items()) {
    if (!member.is_string()) return false;
  }
  const auto d = value->find("d");
  const auto n = value->find("n");
  return d != value->end() && n != value->end() && d->get_ref<const std::string&>() == decision &&
         n->get_ref<const std::string&>() == nonce;
}

// Cuts ledger text, handed over in pieces of any size, into lines and looks for the pair. A line
// longer than kMaxLine is skipped without being kept whole.
class LineScan {
 public:
  LineScan(std::string_view decision, std::string_view nonce)
      : decision_(decision), nonce_(nonce) {
    own_ = NonceLedger::line(decision, nonce);
    if (!own_.empty()) own_.pop_back();  // the line feed
  }

  bool found() const { return found_; }
  // Whether the text so far is empty or ends with a line feed.
  bool ends_whole() const { return ends_whole_; }

  void feed(std::string_view chunk) {
    if (chunk.empty()) return;
    ends_whole_ = chunk.back() == '\n';
    while (!found_ && !chunk.empty()) {
      const void* lf = std::memchr(chunk.data(), '\n', chunk.size());
      if (lf == nullptr) {
        keep(chunk);
        return;
      }
      const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - chunk.data());
      if (carry_.empty() && !skipping_) {
        look(chunk.substr(0, length));
      } else {
        keep(chunk.substr(0, length));
        if (!skipping_) look(carry_);
        carry_.clear();
        skipping_ = false;
      }
      chunk.remove_prefix(length + 1);
    }
  }

  // The last line, when the text does not end with a line feed.
  void finish() {
    if (!skipping_ && !carry_.empty()) look(carry_);
    carry_.clear();
  }

 private:
  void keep(std::string_view part) {
    if (skipping_) return;
    if (carry_.size() + part.size() > NonceLedger::kMaxLine) {
      carry_.clear();
      skipping_ = true;
      return;
    }
    carry_.append(part);
  }

  void look(std::string_view line) {
    if (!own_.empty() && line_records(line, own_, decision_, nonce_)) found_ = true;
  }

  std::string_view decision_;
  std::string_view nonce_;
  std::string own_;
  std::string carry_;
  bool skipping_ = false;
  bool found_ = false;
  bool ends_whole_ = true;
};

// Reads the file behind `fd` from its start into `scan`, stopping once the pair is found. False
// when a read fails.
bool scan_file(int fd, LineScan& scan) {
  // Not zeroed: every byte used is read first.
  const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kChunk);
  for (off_t at = 0; !scan.found();) {
    const ssize_t n = ::pread(fd, buffer.get(), kChunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    scan.feed(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    at += n;
  }
  scan.finish();
  return true;
}

bool lock(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Closes a descriptor when it goes out of scope (which also drops its flock).
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool sync_folder(const std::string& folder) {
  const Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  return dir.fd >= 0 && ::fsync(dir.fd) == 0;
}

}  // namespace

NonceLedger::NonceLedger(std::string path) : path_(std::move(path)) {}

std::string NonceLedger::defaultPath(std::string_view home) {
  return ovix::paths::join(home, "Library/Application Support/Mox/approvals-consumed.jsonl");
}

std::string NonceLedger::defaultPath() { return defaultPath(home_folder()); }

std::string NonceLedger::line(std::string_view decision, std::string_view nonce) {
  nlohmann::json object = nlohmann::json::object();
  object["d"] = std::string(decision);
  object["n"] = std::string(nonce);
  std::string text = PresenceProof::canonicalJson(object);
  if (text.empty() || text.size() > kMaxLine) return {};
  text += '\n';
  return text;
}

bool NonceLedger::holds(std::string_view content, std::string_view decision,
                        std::string_view nonce) {
  LineScan scan(decision, nonce);
  scan.feed(content);
  scan.finish();
  return scan.found();
}

bool NonceLedger::consumed(std::string_view decision, std::string_view nonce) {
  const std::lock_guard<std::mutex> guard(mutex_);
  Fd file{::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !lock(file.fd, LOCK_SH)) {
    return false;
  }
  LineScan scan(decision, nonce);
  return scan_file(file.fd, scan) && scan.found();
}

bool NonceLedger::consume(std::string_view decision, std::string_view nonce) {
  const std::string own = line(decision, nonce);
  if (own.empty()) return false;
  const std::lock_guard<std::mutex> guard(mutex_);
  // Another user who could write the folder could remove the ledger and so undo every use.
  if (!ovix::ensure_private_folder(parent_folder(path_))) return false;
  Fd file{::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK |
                                    O_NOCTTY,
                 0600)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !lock(file.fd, LOCK_EX)) {
    return false;
  }
  // A ledger that cannot be read whole might hold the pair: refuse rather than risk a second run.
  LineScan scan(decision, nonce);
  if (!scan_file(file.fd, scan) || scan.found()) return false;

  // A last line cut short (a write interrupted earlier) is ended first, in the same write.
  const std::string bytes = scan.ends_whole() ? own : "\n" + own;
  if (::fstat(file.fd, &st) != 0) return false;
  const off_t before = st.st_size;
  if (!ovix::files::write_all(file.fd, bytes)) {
    // Take back a part written before the failure, so no torn line is left behind.
    // Should that fail too, the next append ends the torn line first.
    const int ignored = ::ftruncate(file.fd, before);
    (void)ignored;
    return false;
  }
  if (::fsync(file.fd) != 0) return false;
  // The first line of a new file is on disk only once the file's name is: sync the folder too.
  return before > 0 || sync_folder(parent_folder(path_));
}

}  // namespace mox
