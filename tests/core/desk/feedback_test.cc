/*
 * Checks reports from their text limits and JSON payload to the result a caller gets back. Pure
 * pieces such as trimming, payload and outcome are tested on values; the sending path runs against
 * a real socket on the loopback interface, with a server thread that replays a chosen answer and
 * records the request. A test sets the answer first, sends and waits for the completion, and only
 * then looks at the recorded request. The server's status, body and request are shared between the
 * two threads under one mutex.
 */
#include "core/desk/feedback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mox::Feedback {
namespace {

// A one-connection-at-a-time HTTP server on 127.0.0.1 that answers every request with the
// status and body it was given and keeps the last request it read.
class LoopbackServer {
 public:
  // Leaves the port at 0 in the bind, so the system picks a free one and parallel runs do not
  // collide; getsockname then reads the number back. On failure the test is marked failed, port_
  // stays 0 and no thread is started.
  LoopbackServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no loopback listener";
      return;
    }
    port_ = ntohs(addr.sin_port);
    // Started last, in the body: the mutex and the answer fields are declared after thread_, but
    // all members are constructed by now, and the socket is already listening.
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters. The flag is set first, then shutdown wakes a thread blocked in accept4,
  // which returns with an error and ends the loop. The descriptor is closed only after the join,
  // so the thread cannot call accept4 on a number that has been given to something else.
  ~LoopbackServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    // A constructor that failed early left no thread, and joining that would throw.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Applies to replies built from now on, so it has to be called before the send it is meant for.
  void answer(int status, std::string body) {
    const std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  // Returns a copy taken under the lock; it is empty until a first request has been read.
  std::string lastRequest() {
    const std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  void serve() {
    while (!stopping_) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      // npos means that the end of the headers has not been seen yet; after that it is the full
      // size of the request in bytes.
      std::size_t need = std::string::npos;
      while (need == std::string::npos || request.size() < need) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        // The peer closed or the read failed: what has arrived so far is recorded and answered all
        // the same.
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
        const std::size_t end = request.find("\r\n\r\n");
        if (end != std::string::npos && need == std::string::npos) {
          std::size_t length = 0;
          const std::size_t at = request.find("Content-Length: ");
          // Skips the 16 characters of "Content-Length: "; stoul stops at the line end. With the
          // blank line at 150 and a length of 40, need becomes 150 + 4 + 40 = 194. The test
          // against end keeps a match inside the body from counting.
          if (at != std::string::npos && at < end) length = std::stoul(request.substr(at + 16));
          need = end + 4 + length;
        }
      }
      std::string reply;
      {
        const std::lock_guard lock(mutex_);
        // Stored before the reply goes out, so a client that has its answer finds its own request
        // in lastRequest().
        request_ = request;
        reply = "HTTP/1.1 " + std::to_string(status_) + " Answer\r\nContent-Length: " +
                std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
      }
      ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  std::string request_;
};

Report report(std::string title = "Tiles jump") {
  return Report{Kind::bug, std::move(title), "Steps: open / close", "Mox 1.0 (desk)", std::nullopt};
}

// Sends on the session and waits for the one completion, with a generous deadline.
Result sendAndWait(Session& session, const Report& r) {
  std::promise<Result> promise;
  std::future<Result> future = promise.get_future();
  std::atomic<int> calls{0};
  session.send(r, [&](Result result) {
    // A second set_value would throw, so later completions are only counted, and the check on
    // calls reports them.
    if (calls.fetch_add(1) == 0) promise.set_value(std::move(result));
  });
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "no completion";
    // Gives the caller an ordinary error value to compare, instead of blocking forever in get().
    return SendError::offline("no completion");
  }
  Result result = future.get();
  EXPECT_EQ(calls.load(), 1);
  return result;
}

TEST(Feedback, KindsAndReportValues) {
  for (const Kind kind : allKinds) EXPECT_EQ(kindFromRaw(rawValue(kind)), kind);
  EXPECT_EQ(label(Kind::feature), "FEATURE");
  EXPECT_EQ(kindFromRaw("Bug"), std::nullopt);

  Report r = report(std::string(3, ' ') + "\n" + std::string(250, 'x') + "\n");
  r.body = "\t" + std::string(2500, 'b');
  // The limit is 194 characters after trimming; with the six of "[Mox] " that the payload puts in
  // front, the title reaches 200 at most.
  EXPECT_EQ(r.trimmedTitle(), std::string(194, 'x'));
  EXPECT_EQ(r.trimmedBody(), std::string(2000, 'b'));
  // Characters are grapheme clusters: an accented letter counts once.
  r.title = std::string(200, 'a') + "e\u0301";
  EXPECT_EQ(r.trimmedTitle(), std::string(194, 'a'));
  // 195 clusters in 196 code points. The cut must fall after the accented letter, neither between
  // e and its accent nor one letter early.
  r.title = std::string(193, 'a') + "e\u0301z";
  EXPECT_EQ(r.trimmedTitle(), std::string(193, 'a') + "e\u0301");

  r.via = std::nullopt;
  EXPECT_EQ(r.contextLine(), "Mox 1.0 (desk)");
  // An empty via counts as none, so no dangling separator is added.
  r.via = "";
  EXPECT_EQ(r.contextLine(), "Mox 1.0 (desk)");
  r.via = "voice";
  EXPECT_EQ(r.contextLine(), "Mox 1.0 (desk) \u00B7 via voice");

  r.title = " Tiles / jump ";
  r.body = "a \"b\"";
  // Compared as raw text, which also fixes the key order, the trimmed title and the escaped slash.
  EXPECT_EQ(r.payload(),
            "{\"type\":\"bug\",\"title\":\"[Mox] Tiles \\/ jump\",\"description\":\"a "
            "\\\"b\\\"\",\"context\":{\"route\":\"mox\",\"userAgent\":\"Mox 1.0 (desk) \u00B7 "
            "via voice\"}}");
  r.title = "bad \xff byte";
  EXPECT_NE(r.payload().find("[Mox] bad \uFFFD byte"), std::string::npos);
  EXPECT_EQ(endpoint("https://feedback.example"), "https://feedback.example/issue");
  EXPECT_EQ(endpoint("https://feedback.example//"), "https://feedback.example/issue");
}

// From 200 to 299 a report counts as filed unless "ok" is the boolean false; a 1 does not refuse.
// The name returned is the first found of an integer iid, in the issue or at the top, then the
// issue's web_url, then url, and else "filed". A refusal quotes the service's "error" text if
// there is one, and otherwise names the status, with a wording of its own for 429.
TEST(Feedback, AnswersAsOutcomes) {
  const std::string busy = "too many reports just now \u2014 wait a minute";
  const struct {
    int64_t status;
    std::optional<std::string> body;
    Result result;
  } cases[] = {
      {201, R"({"issue":{"iid":42,"web_url":"https://x/42"}})", std::string("42")},
      {200, R"({"iid":7,"issue":{"web_url":"https://x/7"}})", std::string("7")},
      {200, R"({"issue":{"web_url":"https://x/9"},"url":"https://y"})", std::string("https://x/9")},
      {200, R"({"url":"https://x/3"})", std::string("https://x/3")},
      {200, std::nullopt, std::string("filed")},
      {204, "not json", std::string("filed")},
      {299, "[1,2]", std::string("filed")},
      {200, R"({"ok":true,"issue":{"iid":"42"}})", std::string("filed")},
      {200, R"({"ok":1,"iid":5})", std::string("5")},
      {200, R"({"ok":false,"error":"spam"})", SendError::refused("spam")},
      {200, R"({"ok":false})", SendError::refused("the feedback service answered 200")},
      {429, std::nullopt, SendError::refused(busy)},
      {429, R"({"error":"slow down"})", SendError::refused("slow down")},
      {500, std::nullopt, SendError::refused("the feedback service answered 500")},
      {404, R"({"error":"no such project"})", SendError::refused("no such project")},
      {300, R"({"iid":1})", SendError::refused("the feedback service answered 300")},
      {0, std::nullopt, SendError::refused("the feedback service answered 0")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(Answer{c.status, c.body}), c.result) << c.status << " " << c.body.value_or("");
  }
  EXPECT_EQ(SendError::emptyTitle().description(), "a report needs a title");
  EXPECT_EQ(SendError::refused("spam").description(), "spam");
}

TEST(Feedback, EmptyTitleCompletesAtOnceAndSendsNothing) {
  LoopbackServer server;
  Session session(server.base());
  int calls = 0;
  std::optional<Result> got;
  session.send(report(" \n\t\r\n "), [&](Result r) {
    ++calls;
    got = std::move(r);
  });
  // Read right after send with no waiting, so the completion must have run before send returned.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, Result(SendError::emptyTitle()));
  EXPECT_EQ(server.lastRequest(), "");
}

TEST(Feedback, PostsToTheServiceAndReadsEveryAnswer) {
  LoopbackServer server;
  Session session(server.base());
  const std::string busy = "too many reports just now \u2014 wait a minute";
  const struct {
    int status;
    std::string body;
    Result result;
  } cases[] = {
      {201, R"({"issue":{"iid":42,"web_url":"https://x/42"}})", std::string("42")},
      {200, R"({"iid":8})", std::string("8")},
      {200, R"({"issue":{"web_url":"https://x/9"}})", std::string("https://x/9")},
      {200, R"({"url":"https://x/3"})", std::string("https://x/3")},
      {200, "", std::string("filed")},
      {200, R"({"ok":false,"error":"spam"})", SendError::refused("spam")},
      {429, "", SendError::refused(busy)},
      {500, "", SendError::refused("the feedback service answered 500")},
      {404, R"({"error":"no such project"})", SendError::refused("no such project")},
  };
  for (const auto& c : cases) {
    // One session serves all the rows, so an answer must not leave anything behind that alters the
    // next.
    server.answer(c.status, c.body);
    EXPECT_EQ(sendAndWait(session, report()), c.result) << c.status << " " << c.body;
  }

  // The request: a POST of the payload as JSON to the issue path.
  Report r = report();
  r.via = "voice";
  server.answer(200, "");
  ASSERT_EQ(sendAndWait(session, r), Result(std::string("filed")));
  const std::string request = server.lastRequest();
  // The base ends in a slash, yet the path must have just one.
  EXPECT_TRUE(request.starts_with("POST /issue HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << request;
  const std::size_t bodyAt = request.find("\r\n\r\n");
  ASSERT_NE(bodyAt, std::string::npos);
  EXPECT_EQ(request.substr(bodyAt + 4), r.payload());
  const auto sent = nlohmann::json::parse(request.substr(bodyAt + 4));
  EXPECT_EQ(sent["title"], "[Mox] Tiles jump");
  EXPECT_EQ(sent["context"]["userAgent"], "Mox 1.0 (desk) \u00B7 via voice");
}

TEST(Feedback, ClosedPortIsOffline) {
  // A port that was just bound and closed has no listener.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);

  // Here the base has no trailing slash, the other form a session accepts.
  Session session("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  const Result result = sendAndWait(session, report());
  // Stops the test before std::get, which would throw if the send had produced a string.
  ASSERT_TRUE(std::holds_alternative<SendError>(result));
  const SendError& error = std::get<SendError>(result);
  EXPECT_EQ(error.kind, SendError::Case::offline);
  EXPECT_FALSE(error.message.empty());

  // Only http and https are spoken.
  const auto refused = post("file:///etc/passwd", "{}");
  ASSERT_TRUE(std::holds_alternative<SendError>(refused));
  EXPECT_EQ(std::get<SendError>(refused).kind, SendError::Case::offline);
}

}  // namespace
}  // namespace mox::Feedback
