/*
 * Fetches a command's output from other hosts over ssh and sorts each answer into a JSON object or
 * a kind of failure. readPeer yields the text, judge classifies it, and errorText with failedEntry
 * turn a failure into an entry for the host. readAll is independent of these: it runs whatever
 * function it is given over the hosts in parallel and returns the entries in host order.
 */
#include "core/vendors/fleet_peers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/json_fields.h"
#include "base/text/char_class.h"
#include "base/utf8.h"

namespace mox::FleetPeers {

// ssh would take a host that begins with "-" as an option, because the host follows the options as
// a plain argument.
bool passableHost(std::string_view host) { return !host.empty() && host.front() != '-'; }

std::vector<std::string> sshArguments(const std::string& host, std::string_view remoteCommand) {
  // BatchMode makes ssh fail instead of asking for a password, which nobody could answer here, and
  // -n keeps it off standard input. The 4 seconds limit connecting, not how long the remote
  // command runs.
  return {"-n", "-o", "BatchMode=yes", "-o", "ConnectTimeout=4", host, std::string(remoteCommand)};
}

std::optional<std::string> readPeer(const std::string& host, std::string_view remoteCommand,
                                    const AuthWatch::Runner& runner) {
  if (!passableHost(host)) return std::nullopt;
  const AuthWatch::RunOutput out =
      runner(std::string(sshProgram), sshArguments(host, remoteCommand));
  std::string text = ovix::utf8::lossy(out.data);
  const bool blank = ovix::text::trim(text, ovix::text::Trim::white_space_and_line_ends).empty();
  // A failing exit code alone does not discard the answer if there is text. Blank output with exit
  // code 0 is also passed on, and judge then reports noSnapshot, not unreachable.
  if (out.code != 0 && blank) return std::nullopt;
  return text;
}

Answer judge(const std::optional<std::string>& text) {
  if (!text) return {Failure::unreachable, nullptr};
  const std::string_view trimmed =
      ovix::text::trim(*text, ovix::text::Trim::white_space_and_line_ends);
  if (trimmed.empty() || trimmed == "NO-SNAPSHOT") return {Failure::noSnapshot, nullptr};
  auto object = ovix::json::parse_object(trimmed);
  if (!object) return {Failure::unreadable, nullptr};
  return {std::nullopt, std::move(*object)};
}

nlohmann::json failedEntry(const std::string& host, std::string_view error) {
  return nlohmann::json{{"host", host}, {"ok", false}, {"error", std::string(error)}};
}

std::string_view errorText(Failure failure, const FailureTexts& texts) {
  switch (failure) {
    case Failure::unreachable:
      return "unreachable";
    case Failure::noSnapshot:
      return texts.noSnapshot;
    case Failure::unreadable:
      return texts.unreadable;
  }
  return "unreachable";
}

std::vector<nlohmann::json> readAll(const std::vector<std::string>& hosts,
                                    const std::function<nlohmann::json(const std::string&)>& work) {
  std::vector<nlohmann::json> slots(hosts.size());
  // Also guards the count of extra threads below: for zero hosts, subtracting 1 would wrap around
  // to a huge unsigned number.
  if (hosts.empty()) return slots;

  std::mutex lock;
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  // Each worker takes the next host not yet taken, reads it without the lock (the reads are what
  // run in parallel) and holds the lock only to store the entry into the host's own slot.
  auto worker = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= hosts.size()) return;
      try {
        nlohmann::json entry = work(hosts[i]);
        std::lock_guard<std::mutex> held(lock);
        slots[i] = std::move(entry);
      } catch (...) {
        std::lock_guard<std::mutex> held(lock);
        // Caught here because an exception leaving a thread would end the program. Only the first
        // is kept; the other hosts are still read before it is rethrown.
        if (!failure) failure = std::current_exception();
      }
    }
  };

  // The caller is a worker too, so every host is read even when no thread can be started.
  const std::size_t wanted = std::min(hosts.size(), kMaxWorkers) - 1;
  std::vector<std::thread> threads;
  // Reserving first means emplace_back need not grow the vector while threads are running; a
  // failed allocation there would not be caught below and would destroy joinable threads, ending
  // the program.
  threads.reserve(wanted);
  for (std::size_t t = 0; t < wanted; ++t) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      break;
    }
  }
  worker();
  // Joining must come before the rethrow and the return, since the workers use this call's local
  // variables by reference.
  for (auto& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
  return slots;
}

}  // namespace mox::FleetPeers
