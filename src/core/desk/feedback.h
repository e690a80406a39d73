// Feedback: a bug report, feature request or comment filed from the desktop surface. A Report is
// a value; `payload` shapes it into the JSON body that the feedback service takes at
// "<base address>/issue"; `outcome` turns the service's answer into the filed issue's reference
// or an error to show; a Session posts reports with libcurl.
//
// The body, keys in this order and no white space, "/" written "\/":
//   {"type":"bug","title":"[Mox] <title>","description":"<body>",
//    "context":{"route":"mox","userAgent":"<context> · via <via>"}}
// The title is trimmed of white space and line ends and cut to 194 characters (grapheme
// clusters), so with its prefix it is at most 200; the body is trimmed and cut to 2000.
//
// The service's answer: a status from 200 to 299 files the report unless the body is a JSON
// object whose `ok` is false; the reference is `issue.iid`, `iid`, `issue.web_url`, `url`, or
// the word "filed", the first that is there. Otherwise the body's string `error` is shown, or a
// message made from the status.
//
// Thread use: the values and `outcome` are pure and callable from any thread. A Session may be
// used from any thread; its completions run on a thread of the session, never on the caller's,
// except for a report without a title, which completes at once on the caller's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

namespace mox::Feedback {

enum class Kind { bug, feature, comment };
inline constexpr std::array<Kind, 3> allKinds{Kind::bug, Kind::feature, Kind::comment};

// "bug", "feature", "comment": what is sent.
std::string_view rawValue(Kind kind);
// "BUG", "FEATURE", "COMMENT": what is shown.
std::string_view label(Kind kind);
// Exactly one of the raw values (case matters).
std::optional<Kind> kindFromRaw(std::string_view raw);

// The longest title the service receives, its "[Mox] " prefix included.
inline constexpr std::size_t titleLimit = 200;
// The longest description sent.
inline constexpr std::size_t bodyLimit = 2000;
// Where reports go, below the service's base address.
inline constexpr std::string_view issuePath = "/issue";
// A request ends after this many seconds, answered or not.
inline constexpr double timeoutSeconds = 20;

struct Report {
  Kind kind = Kind::bug;
  std::string title;    // as typed
  std::string body;     // as typed
  std::string context;  // the caller's description of the client, sent as the user agent
  std::optional<std::string> via;  // added to the user agent after " · via "

  // The title trimmed of white space and line ends, first 194 characters.
  std::string trimmedTitle() const;
  // The body trimmed the same way, first `bodyLimit` characters.
  std::string trimmedBody() const;
  // `context`, then " · via " and `via` when `via` is there and not empty.
  std::string contextLine() const;
  // The request body (above). Text that is not UTF-8 is sent with U+FFFD in its place.
  std::string payload() const;

  bool operator==(const Report&) const = default;
};

// Why a report was not filed.
struct SendError {
  enum class Case {
    refused,     // the service answered but did not file it
    offline,     // the request did not reach the service or got no answer
    emptyTitle,  // the trimmed title is empty; nothing was sent
  };
  Case kind = Case::refused;
  std::string message;  // for refused and offline

  static SendError refused(std::string m) { return {Case::refused, std::move(m)}; }
  static SendError offline(std::string m) { return {Case::offline, std::move(m)}; }
  static SendError emptyTitle() { return {Case::emptyTitle, {}}; }

  // The carried message; "a report needs a title" for emptyTitle.
  std::string description() const;
  bool operator==(const SendError&) const = default;
};

// The filed issue's reference, or why there is none.
using Result = std::variant<std::string, SendError>;

// The service's answer: its HTTP status (0 when the answer was not HTTP) and body, if any.
struct Answer {
  int64_t status = 0;
  std::optional<std::string> body;
};

// What the answer means for the report.
Result outcome(const Answer& answer);

// "<base address>/issue"; slashes at the end of the base address are not doubled.
std::string endpoint(std::string_view baseAddress);

// Posts `payload` to `url` as JSON and waits for the answer, at most `timeout` seconds. A
// transport failure (no connection, time-out) is `offline` with libcurl's description of it.
// Only http and https are spoken, and redirects are not followed. Blocks: call it off the
// interface's thread.
std::variant<Answer, SendError> post(const std::string& url, const std::string& payload,
                                     double timeout = timeoutSeconds);

// Posts reports to one feedback service, each on a thread of its own; the destructor waits for
// the requests under way (each ends within its time-out).
class Session {
 public:
  // `baseAddress` is the service's, a setting (https://host of the deployment).
  explicit Session(std::string baseAddress, double timeout = timeoutSeconds);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Files the report; `completion` is called exactly once with the reference or the error. A
  // report whose trimmed title is empty completes with emptyTitle at once, before returning.
  void send(const Report& report, std::function<void(Result)> completion);

 private:
  void reap();  // joins the threads that have finished

  struct Worker {
    std::thread thread;
    bool done = false;
  };
  std::string url_;
  double timeout_;
  std::mutex mutex_;
  std::list<Worker> workers_;
};

}  // namespace mox::Feedback
