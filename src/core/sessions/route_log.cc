#include "core/sessions/route_log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/host_name.h"
#include "base/json_fields.h"
#include "base/json_strict.h"
#include "base/json_writer.h"
#include "base/private_folder.h"
#include "base/text/case_map.h"
#include "base/text/internet_time.h"
#include "base/utf8.h"
#include "core/common/user_folders.h"

namespace mox::RouteLog {

namespace {

using ovix::text::Fraction;
using ovix::text::parse_internet_time;

// Appends a JSON string the library's way ("/" escaped); a text that is not UTF-8 is repaired
// rather than refused, so the row is still written.
void appendText(std::string& out, std::string_view text) {
  const auto& style = ovix::json::kLibrary;
  if (ovix::utf8::is_valid(text)) {
    ovix::json::append_string(out, text, style);
  } else {
    ovix::json::append_string(out, ovix::utf8::lossy(text), style);
  }
}

void appendMember(std::string& out, std::string_view key, std::string_view text) {
  if (out.size() > 1) out.push_back(',');
  appendText(out, key);
  out.push_back(':');
  appendText(out, text);
}

// The keys a line is read for, in the order of the fields kept per line.
enum Key : std::size_t {
  keyAt, keyDial, keyHost, keyOutcome, keyPrevious, keyRunner, keySchema, keySessionId, keySource,
  keyTab, keyValue,
  keyTextKeys,  // the number of text keys; the keys below are not texts
  keyPid = keyTextKeys,
  keyNone,
};

Key keyOf(std::string_view key) {
  static constexpr std::array<std::string_view, keyTextKeys> kNames = {
      "at", "dial", "host", "outcome", "previous", "runner", "schema", "session_id", "source",
      "tab", "value"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == key) return static_cast<Key>(i);
  }
  return key == "pid" ? keyPid : keyNone;
}

// Reads one line's top-level members straight from the parser's events, without building the
// object: a log can hold a million lines. A key given twice keeps its last value, as the
// library's other readers of outside JSON do; nested values are walked over.
class LineReader {
 public:
  using json = nlohmann::json;

  std::array<std::optional<std::string>, keyTextKeys> texts;
  std::optional<std::int64_t> pid;

  bool null() { return scalar(json(nullptr)); }
  bool boolean(bool b) { return scalar(json(b)); }
  bool number_integer(json::number_integer_t n) { return scalar(json(n)); }
  bool number_unsigned(json::number_unsigned_t n) { return scalar(json(n)); }
  bool number_float(json::number_float_t n, const json::string_t&) { return scalar(json(n)); }
  bool binary(json::binary_t&) { return false; }
  bool string(json::string_t& s) {
    if (depth_ == 0) return false;  // a bare string is no object
    if (depth_ != 1) return true;
    if (current_ < keyTextKeys) {
      texts[current_] = std::move(s);
    } else if (current_ == keyPid) {
      pid.reset();
    }
    return true;
  }
  bool start_object(std::size_t) {
    if (depth_ == 0 && seen_root_) return false;
    seen_root_ = true;
    return open();
  }
  bool start_array(std::size_t) {
    if (depth_ == 0) return false;  // the line must be an object
    return open();
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& k) {
    if (depth_ == 1) current_ = keyOf(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  bool open() {
    if (depth_ == 1) forget();  // an object or array where a text or number was wanted
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  bool scalar(const json& value) {
    if (depth_ == 0) return false;  // a bare scalar is no object
    if (depth_ != 1) return true;
    if (current_ == keyPid) {
      pid = ovix::json::integral(value);
    } else {
      forget();
    }
    return true;
  }
  void forget() {
    if (current_ < keyTextKeys) texts[current_].reset();
    if (current_ == keyPid) pid.reset();
  }

  int depth_ = 0;
  bool seen_root_ = false;
  Key current_ = keyNone;
};

std::optional<Row> parseLine(std::string_view text) {
  LineReader reader;
  if (!ovix::json::sax_read(text, reader)) return std::nullopt;
  auto& t = reader.texts;
  if (t[keySchema] != kSchema || !t[keyAt] || !t[keySessionId] || !t[keyDial] || !t[keyValue]) {
    return std::nullopt;
  }
  const auto at = parse_internet_time(*t[keyAt], Fraction::required);
  const auto dial = dialFromRaw(*t[keyDial]);
  if (!at || !dial) return std::nullopt;
  Row row;
  row.at = *at;
  row.host = std::move(t[keyHost]).value_or("");
  row.sessionId = std::move(*t[keySessionId]);
  row.pid = reader.pid.value_or(0);
  row.tab = std::move(t[keyTab]).value_or("");
  row.runner = std::move(t[keyRunner]).value_or("");
  row.dial = *dial;
  row.value = std::move(*t[keyValue]);
  row.previous = std::move(t[keyPrevious]);
  row.source = std::move(t[keySource]).value_or("");
  row.outcome = std::move(t[keyOutcome]).value_or("");
  return row;
}

// A JSON value's text when it is a non-empty string.
std::optional<std::string> textValue(const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& s = value->get_ref<const std::string&>();
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

std::string_view rawValue(Dial dial) { return dial == Dial::model ? "model" : "effort"; }

std::optional<Dial> dialFromRaw(std::string_view raw) {
  if (raw == "model") return Dial::model;
  if (raw == "effort") return Dial::effort;
  return std::nullopt;
}

std::string path(std::string_view home) {
  return std::string(home) + "/Library/Logs/Mox/routes.jsonl";
}

std::string path() { return path(home_folder()); }

std::string hostNameFrom(std::string_view reported) {
  constexpr std::string_view kLocal = ".local";
  if (reported.ends_with(kLocal)) reported.remove_suffix(kLocal.size());
  return std::string(reported);
}

std::string hostName() { return hostNameFrom(ovix::host_name()); }

std::string line(const Row& row) {
  // Written member by member in sorted key order: the order is the file's format, and a log of
  // a million lines is cheaper to write without building an object for each.
  std::string out = "{";
  appendMember(out, "at", ovix::text::internet_time_millis(row.at));
  appendMember(out, "dial", rawValue(row.dial));
  appendMember(out, "host", row.host);
  appendMember(out, "outcome", row.outcome);
  out.append(",\"pid\":");
  out.append(std::to_string(row.pid));
  if (row.previous) appendMember(out, "previous", *row.previous);
  appendMember(out, "runner", row.runner);
  appendMember(out, "schema", kSchema);
  appendMember(out, "session_id", row.sessionId);
  appendMember(out, "source", row.source);
  appendMember(out, "tab", row.tab);
  appendMember(out, "value", row.value);
  out.push_back('}');
  return out;
}

void append(const Row& row, const std::string& file) {
  // The logs folder is private: made 0700 where missing, and used only while it is a real
  // folder of ours that nobody else may write to.
  if (!ovix::ensure_private_folder(parent_folder(file))) return;
  const std::string bytes = line(row) + "\n";
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  // One write of the whole line: the kernel appends it in one piece, so lines of other writers
  // never land inside it. It is not continued when short (a full disk): a second write could.
  ssize_t written;
  do {
    written = ::write(fd, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  ::close(fd);
}

namespace {

// Adds the rows of the whole lines at the start of `text` to `rows` and returns how many bytes
// they took; the rest is a line not yet ended (all of `text` when `final`, the end of the file).
std::size_t parseLines(std::string_view text, bool final, std::vector<Row>& rows) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      if (!final) break;
      end = text.size();
    }
    if (end > start) {
      if (auto row = parseLine(text.substr(start, end - start))) rows.push_back(std::move(*row));
    }
    start = end + 1;
  }
  return std::min(start, text.size());
}

}  // namespace

std::vector<Row> parse(std::string_view text) {
  std::vector<Row> rows;
  parseLines(text, true, rows);
  return rows;
}

std::vector<Row> read(const std::string& file, std::size_t blockBytes) {
  // Read a block at a time, never the whole file: the log only grows, and its rows are what is
  // kept, not its text.
  const std::size_t kBlock = std::max<std::size_t>(blockBytes, 1);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::vector<Row> rows;
  std::string pending;  // bytes of a line not yet ended
  std::string block(kBlock, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file, or an error: keep what was read
    std::string_view fresh(block.data(), static_cast<std::size_t>(n));
    if (!pending.empty()) {
      // Only the new bytes are searched for the line's end, so a long line costs its length.
      const std::size_t end = fresh.find('\n');
      pending.append(fresh.substr(0, end));
      if (end == std::string_view::npos) continue;
      parseLines(pending, true, rows);
      pending.clear();
      fresh.remove_prefix(end + 1);
    }
    pending.assign(fresh.substr(parseLines(fresh, false, rows)));
  }
  ::close(fd);
  parseLines(pending, true, rows);
  return rows;
}

Chosen chosen(const std::vector<Row>& rows, std::string_view sessionId) {
  Chosen out;
  for (const Row& row : rows) {
    if (row.sessionId != sessionId || row.outcome != "sent") continue;
    (row.dial == Dial::model ? out.model : out.effort) = row.value;
    if (!out.at || row.at > *out.at) out.at = row.at;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

std::string_view rawValue(Verdict verdict) {
  switch (verdict) {
    case Verdict::unchosen: return "unchosen";
    case Verdict::pending: return "pending";
    case Verdict::agrees: return "agrees";
    case Verdict::differs: return "differs";
    case Verdict::unknown: return "unknown";
  }
  return "unknown";
}

Ran ran(const std::vector<AgentStream::Row>& rows) {
  struct Request {
    double at;
    std::optional<std::string> effort;
  };
  std::vector<Request> requests;
  Ran out;
  for (const AgentStream::Row& each : rows) {
    const nlohmann::json& row = each.d;
    const std::string* type = ovix::json::text_field(row, "type");
    if (type == nullptr) continue;
    const auto at = AgentStream::rowTime(row);
    if (!at) continue;
    if (*type == "api-request") {
      const nlohmann::json* params = ovix::json::object_field(row, "params");
      const nlohmann::json* config =
          params ? ovix::json::object_field(*params, "output_config") : nullptr;
      requests.push_back(
          {*at, config ? textValue(ovix::json::field(*config, "effort")) : std::nullopt});
    } else if (*type == "assistant") {
      const nlohmann::json* message = ovix::json::object_field(row, "message");
      const auto model = message ? textValue(ovix::json::field(*message, "model")) : std::nullopt;
      if (!model || model->starts_with('<')) continue;
      auto effort = textValue(ovix::json::field(row, "effort"));
      if (!effort) effort = textValue(ovix::json::field(row, "perTurnEffort"));
      out = Ran{model, std::move(effort), at, std::nullopt};
    }
  }
  if (!out.at) return Ran{};
  const Request* latest = nullptr;
  for (const Request& request : requests) {
    if (request.at <= *out.at && (latest == nullptr || request.at > latest->at)) latest = &request;
  }
  if (latest != nullptr) out.apiEffort = latest->effort;
  return out;
}

bool modelMatches(std::string_view chosen, const std::optional<std::string>& ran) {
  if (!ran) return false;
  const std::string want = ovix::text::to_lower(chosen);
  const std::string got = ovix::text::to_lower(*ran);
  const std::string full = want.starts_with("claude-") ? want : "claude-" + want;
  if (got == want || got.starts_with(full + "-")) return true;
  return false;
}

Judgement verdict(const Chosen& chosen, const Ran& ran) {
  if (!chosen.at) return {Verdict::unchosen, {}};
  if (!ran.at || !(*ran.at > *chosen.at)) return {Verdict::pending, {}};
  std::vector<std::string> differing;
  bool unknown = false;
  if (chosen.model && *chosen.model != "default") {
    if (!ran.model) {
      unknown = true;
    } else if (!modelMatches(*chosen.model, ran.model)) {
      differing.emplace_back("model");
    }
  }
  if (chosen.effort) {
    if (!ran.effort) {
      unknown = true;
    } else if (*ran.effort != *chosen.effort) {
      differing.emplace_back("effort");
    }
  }
  if (ran.effort && ran.apiEffort && *ran.effort != *ran.apiEffort) {
    differing.emplace_back("effort_label");
  }
  if (!differing.empty()) return {Verdict::differs, std::move(differing)};
  return {unknown ? Verdict::unknown : Verdict::agrees, {}};
}

}  // namespace mox::RouteLog
