/*
 * Turns a typed report into a JSON POST and the service's reply into a reference or an error.
 * Session::send checks the title and builds the payload on the caller's thread; a worker thread
 * then runs post, hands an answer to outcome, and calls the completion. Caller and workers share
 * the worker list and its done flags, both guarded by mutex_, while url_ and timeout_ are set at
 * construction and just read afterwards.
 */
#include "core/desk/feedback.h"

#include <cmath>
#include <memory>
#include <utility>

#include <curl/curl.h>

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "base/utf8.h"

namespace mox::Feedback {

namespace {

using ovix::text::Trim;

// The title's share of `titleLimit` once the prefix is in front of it.
constexpr std::string_view kTitlePrefix = "[Mox] ";
// Six is the length of kTitlePrefix with its space, so 200 - 6 leaves 194; another prefix needs
// another number here.
constexpr std::size_t kTitleChars = titleLimit - 6;

// An answer body past this is no answer the service gives; the rest is not kept.
constexpr std::size_t kMaxAnswerBytes = 1 << 20;

// The text is made valid UTF-8 first, so trimming and cluster counting work on whole characters.
// `trimmed` is a view into `whole`, hence the copy on return. The cut follows the trim, so a
// shortened text can still end in a space.
std::string trimmedCut(std::string_view text, std::size_t chars) {
  const std::string whole = ovix::utf8::lossy(text);
  const std::string_view trimmed = ovix::text::trim(whole, Trim::white_space_and_line_ends);
  return std::string(ovix::text::grapheme_prefix(trimmed, chars));
}

void appendString(std::string& out, std::string_view text) {
  // The texts are made valid UTF-8 before they get here, so this cannot refuse.
  ovix::json::append_string(out, ovix::utf8::lossy(text), ovix::json::kLibrary);
}

struct AnswerSink {
  std::string body;
  // Set once a chunk did not fit. A later, smaller chunk may still be appended and leave a gap in
  // `body`, so post drops the body when this is set.
  bool tooLong = false;
};

size_t keepAnswer(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<AnswerSink*>(user);
  const size_t bytes = size * count;
  if (sink->body.size() + bytes > kMaxAnswerBytes) {
    sink->tooLong = true;
  } else {
    sink->body.append(data, bytes);
  }
  // libcurl takes a count other than the one it handed over as a write error and ends the
  // transfer, so dropped bytes are reported as taken too.
  return bytes;  // read on to the end, so the status still counts
}

void initialiseCurl() {
  // Several workers can arrive here together; call_once lets one do the global set-up while the
  // others wait for it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string_view rawValue(Kind kind) {
  switch (kind) {
    case Kind::bug: return "bug";
    case Kind::feature: return "feature";
    case Kind::comment: return "comment";
  }
  return "bug";
}

std::string_view label(Kind kind) {
  switch (kind) {
    case Kind::bug: return "BUG";
    case Kind::feature: return "FEATURE";
    case Kind::comment: return "COMMENT";
  }
  return "BUG";
}

// Inverts rawValue by trying each entry of allKinds, so a new kind has to be added to both.
std::optional<Kind> kindFromRaw(std::string_view raw) {
  for (const Kind kind : allKinds) {
    if (rawValue(kind) == raw) return kind;
  }
  return std::nullopt;
}

std::string Report::trimmedTitle() const { return trimmedCut(title, kTitleChars); }

std::string Report::trimmedBody() const { return trimmedCut(body, bodyLimit); }

std::string Report::contextLine() const {
  if (via && !via->empty()) return context + " \u00B7 via " + *via;
  return context;
}

std::string Report::payload() const {
  std::string out = "{\"type\":";
  appendString(out, rawValue(kind));
  out += ",\"title\":";
  // The prefix goes on after the trim and cut, which gives at most 6 + 194 characters.
  appendString(out, std::string(kTitlePrefix) + trimmedTitle());
  out += ",\"description\":";
  appendString(out, trimmedBody());
  out += ",\"context\":{\"route\":\"mox\",\"userAgent\":";
  appendString(out, contextLine());
  out += "}}";
  return out;
}

std::string SendError::description() const {
  if (kind == Case::emptyTitle) return "a report needs a title";
  return message;
}

Result outcome(const Answer& answer) {
  namespace json = ovix::json;
  const std::optional<nlohmann::json> object =
      answer.body ? json::parse_object(*answer.body) : std::optional<nlohmann::json>();
  const nlohmann::json none = nlohmann::json::object();
  const nlohmann::json& reply = object ? *object : none;

  // An absent `ok` also passes this test, so a 200 with no body files the report. A 200 with `ok`
  // false drops to the error branches below and, without an error text, reads "the feedback
  // service answered 200".
  if (answer.status >= 200 && answer.status <= 299 && json::boolean(reply, "ok") != false) {
    const nlohmann::json* issue = json::object_field(reply, "issue");
    const auto integer = [](const nlohmann::json* holder, std::string_view key) {
      return holder ? json::integral_field(*holder, key) : std::nullopt;
    };
    if (const auto iid = integer(issue, "iid")) return std::to_string(*iid);
    if (const auto iid = integer(&reply, "iid")) return std::to_string(*iid);
    if (const std::string* web = issue ? json::text_field(*issue, "web_url") : nullptr) return *web;
    if (const std::string* url = json::text_field(reply, "url")) return *url;
    return std::string("filed");
  }
  // The service's own words come before the fixed 429 text.
  if (const std::string* error = json::text_field(reply, "error")) return SendError::refused(*error);
  if (answer.status == 429) {
    return SendError::refused("too many reports just now \u2014 wait a minute");
  }
  return SendError::refused("the feedback service answered " + std::to_string(answer.status));
}

std::string endpoint(std::string_view baseAddress) {
  while (baseAddress.ends_with('/')) baseAddress.remove_suffix(1);
  return std::string(baseAddress) + std::string(issuePath);
}

std::variant<Answer, SendError> post(const std::string& url, const std::string& payload,
                                     double timeout) {
  initialiseCurl();
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                 &curl_easy_cleanup);
  if (!curl) return SendError::offline("the HTTP client could not start");
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // No "Expect: 100-continue" round trip before a long body.
  headers = curl_slist_append(headers, "Expect:");
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(
      headers, &curl_slist_free_all);

  AnswerSink sink;
  char detail[CURL_ERROR_SIZE] = {};
  // A NaN, infinite, zero or negative time falls back to 20 seconds. Longer times stop at a day,
  // 86,400,000 ms, which fits a 32-bit long; 2.5 becomes 2500.
  const long millis = std::isfinite(timeout) && timeout > 0
                          ? static_cast<long>(std::min(timeout, 86400.0) * 1000)
                          : 20000L;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A 3xx therefore comes back as an ordinary answer, which outcome treats as a refusal.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Requests run on worker threads, where libcurl's signal-based time-outs must not be used.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  // libcurl keeps this pointer and makes no copy, so `payload` must live until the perform call
  // returns.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.data());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, millis);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &keepAnswer);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);

  const CURLcode code = curl_easy_perform(h);
  // An HTTP error such as 500 still gives CURLE_OK; this branch is for failed transfers.
  if (code != CURLE_OK) {
    return SendError::offline(detail[0] != '\0' ? std::string(detail)
                                                : std::string(curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  Answer answer;
  answer.status = status;
  if (!sink.tooLong && !sink.body.empty()) answer.body = std::move(sink.body);
  return answer;
}

Session::Session(std::string baseAddress, double timeout)
    : url_(endpoint(baseAddress)), timeout_(timeout) {}

// The list is moved out under the lock and joined without it: each worker needs mutex_ to set
// `done`, so joining while holding it would deadlock. Swapping a std::list keeps the workers'
// references to their entries valid.
Session::~Session() {
  std::list<Worker> workers;
  {
    const std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (Worker& w : workers) w.thread.join();
}

void Session::reap() {
  std::list<Worker> finished;
  {
    const std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      // The splice moves `it` into the other list, so its successor is taken beforehand.
      const auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), workers_, it);
      it = next;
    }
  }
  for (Worker& w : finished) w.thread.join();
}

void Session::send(const Report& report, std::function<void(Result)> completion) {
  if (report.trimmedTitle().empty()) {
    completion(SendError::emptyTitle());
    return;
  }
  // reap takes mutex_ itself, so it has to run before the lock below. When a completion calls
  // send, its own worker is not yet `done`, so the thread does not try to join itself.
  reap();
  // Held until the thread is stored: the worker sets `done` under the same mutex, so reap cannot
  // see it finished with `thread` still unset.
  const std::lock_guard lock(mutex_);
  Worker& worker = workers_.emplace_back();
  worker.thread = std::thread([this, &worker, payload = report.payload(),
                               completion = std::move(completion)] {
    auto exchanged = post(url_, payload, timeout_);
    Result result = std::holds_alternative<SendError>(exchanged)
                        ? Result(std::get<SendError>(std::move(exchanged)))
                        : outcome(std::get<Answer>(exchanged));
    completion(std::move(result));
    const std::lock_guard done(mutex_);
    worker.done = true;
  });
}

}  // namespace mox::Feedback
