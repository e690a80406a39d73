#include "listen/socket_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>

#include "base/files.h"

namespace mox::SocketOwner {

namespace {

using asio::ip::address;
using asio::ip::address_v4;
using asio::ip::address_v6;

// The kernel answers a lookup before the request's send returns; this only bounds a kernel that
// does not.
constexpr int kReplyWaitSeconds = 1;

// An endpoint's address as inet_diag carries it: four 32-bit words in network byte order, the
// first alone for IPv4.
void put(const address& a, __be32 (&words)[4]) {
  std::memset(words, 0, sizeof words);
  if (a.is_v4()) {
    const address_v4::bytes_type bytes = a.to_v4().to_bytes();
    std::memcpy(words, bytes.data(), bytes.size());
  } else {
    const address_v6::bytes_type bytes = a.to_v6().to_bytes();
    std::memcpy(words, bytes.data(), bytes.size());
  }
}

// The address whose bytes are the first one (IPv4) or four (IPv6) of `words`, as they lie in
// memory.
address from_words(bool v4, const std::uint32_t (&words)[4]) {
  if (v4) {
    address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), words, bytes.size());
    return address_v4(bytes);
  }
  address_v6::bytes_type bytes;
  std::memcpy(bytes.data(), words, bytes.size());
  return address_v6(bytes);
}

// Both endpoints in one family: IPv4 when both are, else IPv6 (an IPv4 one mapped).
std::pair<Endpoint, Endpoint> same_family(const Endpoint& a, const Endpoint& b) {
  Endpoint x(plain(a.address()), a.port());
  Endpoint y(plain(b.address()), b.port());
  if (x.address().is_v4() != y.address().is_v4()) {
    auto mapped = [](const Endpoint& e) {
      if (!e.address().is_v4()) return e;
      return Endpoint(asio::ip::make_address_v6(asio::ip::v4_mapped, e.address().to_v4()),
                      e.port());
    };
    x = mapped(x);
    y = mapped(y);
  }
  return {x, y};
}

bool same(const address& a, const address& b) { return plain(a) == plain(b); }

// What the kernel answered to one exact lookup.
struct Exact {
  enum Kind {
    failed,       // no answer, or an error other than "no such entry"
    noEntry,      // "no such entry"
    found,        // the socket asked for
    otherSocket,  // another socket: the kernel falls back to a listening socket of the local end
  } kind = failed;
  Socket socket;  // when found
};

// A netlink request to the kernel: its header, filled in, and its body, zeroed for the caller to
// fill.
template <typename Body>
struct Request {
  Request(std::uint16_t type, std::uint16_t flags, std::uint32_t seq) {
    header.nlmsg_len = sizeof(Request);
    header.nlmsg_type = type;
    header.nlmsg_flags = NLM_F_REQUEST | flags;
    header.nlmsg_seq = seq;
  }
  nlmsghdr header{};
  Body body{};
};

// Sends `request` (a netlink header followed by its body) to the kernel on `fd` and hands each
// message of the answer to `each`, which says whether to read on. Messages of another sequence
// number (the late answer of a request that was given up on) are passed over. The answer ends at
// NLMSG_DONE, at a message `each` stops at, or, for a request that is no dump, with the batch
// that held it. False when the request could not be sent or its answer read.
bool ask(int fd, nlmsghdr& request, const std::function<bool(nlmsghdr&)>& each) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &request, request.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(request.nlmsg_len)) {
    return false;
  }
  alignas(nlmsghdr) char buffer[32768];
  for (;;) {
    ssize_t n;
    do {
      n = ::recv(fd, buffer, sizeof buffer, MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n <= 0 || static_cast<std::size_t>(n) > sizeof buffer) return false;
    bool answered = false;
    std::size_t left = static_cast<std::size_t>(n);
    for (char* at = buffer; left >= sizeof(nlmsghdr);) {
      auto* h = reinterpret_cast<nlmsghdr*>(at);
      if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > left) break;
      const std::size_t step = std::min<std::size_t>(NLMSG_ALIGN(h->nlmsg_len), left);
      at += step;
      left -= step;
      if (h->nlmsg_seq != request.nlmsg_seq) continue;
      if (h->nlmsg_type == NLMSG_DONE || !each(*h)) return true;
      answered = true;
    }
    if (answered && (request.nlmsg_flags & NLM_F_DUMP) == 0) return true;
  }
}

// A netlink socket of `protocol` whose answers are waited for at most kReplyWaitSeconds; -1 when
// none can be made.
int netlink(int protocol) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol);
  const timeval wait{kReplyWaitSeconds, 0};
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return fd;
}

// One exact lookup on the NETLINK_SOCK_DIAG socket `fd`, as request `seq`: the TCP socket whose
// local end is `local` and whose remote end is `remote`.
Exact exact(int fd, std::uint32_t seq, const Endpoint& localEnd, const Endpoint& remoteEnd) {
  const std::pair<Endpoint, Endpoint> ends = same_family(localEnd, remoteEnd);
  const Endpoint& local = ends.first;
  const Endpoint& remote = ends.second;
  Request<inet_diag_req_v2> message(SOCK_DIAG_BY_FAMILY, 0, seq);
  inet_diag_req_v2& lookup = message.body;
  lookup.sdiag_family = local.address().is_v4() ? AF_INET : AF_INET6;
  lookup.sdiag_protocol = IPPROTO_TCP;
  lookup.idiag_states = ~0u;
  lookup.id.idiag_sport = htons(local.port());
  lookup.id.idiag_dport = htons(remote.port());
  put(local.address(), lookup.id.idiag_src);
  put(remote.address(), lookup.id.idiag_dst);
  lookup.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  lookup.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  Exact out;
  const bool answered = ask(fd, message.header, [&](nlmsghdr& h) {
    if (h.nlmsg_type == NLMSG_ERROR) {
      if (h.nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) &&
          static_cast<const nlmsgerr*>(NLMSG_DATA(&h))->error == -ENOENT) {
        out.kind = Exact::noEntry;
      }
      return false;
    }
    if (h.nlmsg_type != SOCK_DIAG_BY_FAMILY || h.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      return true;
    }
    const auto* row = static_cast<const inet_diag_msg*>(NLMSG_DATA(&h));
    const bool match =
        row->idiag_state != TCP_LISTEN && ntohs(row->id.idiag_sport) == local.port() &&
        ntohs(row->id.idiag_dport) == remote.port() &&
        same(from_words(row->idiag_family == AF_INET, row->id.idiag_src), local.address()) &&
        same(from_words(row->idiag_family == AF_INET, row->id.idiag_dst), remote.address());
    out = match ? Exact{Exact::found, Socket{row->idiag_uid, row->idiag_inode != 0}}
                : Exact{Exact::otherSocket, {}};
    return false;
  });
  return answered ? out : Exact{};
}

// An address of /proc/net/tcp (8 hex digits) or tcp6 (32): each group of 8 digits is a 32-bit
// word of the address in network byte order, printed as this machine reads it.
std::optional<address> proc_address(std::string_view hex) {
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  std::uint32_t words[4] = {};
  for (std::size_t i = 0; i * 8 < hex.size(); ++i) {
    const char* begin = hex.data() + i * 8;
    const auto [end, error] = std::from_chars(begin, begin + 8, words[i], 16);
    if (error != std::errc() || end != begin + 8) return std::nullopt;
  }
  return from_words(hex.size() == 8, words);
}

// "ADDRESS:PORT" of /proc/net/tcp{,6}.
std::optional<Endpoint> proc_endpoint(std::string_view field) {
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<address> a = proc_address(field.substr(0, colon));
  const std::string_view port = field.substr(colon + 1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value, 16);
  if (!a || port.size() != 4 || error != std::errc() || end != port.data() + port.size()) {
    return std::nullopt;
  }
  return Endpoint(*a, static_cast<unsigned short>(value));
}

template <typename Number>
std::optional<Number> decimal(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool same_endpoint(const Endpoint& a, const Endpoint& b) {
  return a.port() == b.port() && same(a.address(), b.address());
}

// A netlink socket told of every IPv4 and IPv6 address that comes or goes; -1 when none can be
// made. It is read without waiting.
int address_changes() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  sockaddr_nl groups{};
  groups.nl_family = AF_NETLINK;
  groups.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&groups), sizeof groups) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether anything came on `fd` (or was lost for want of room) since it was last read; reads it
// all.
bool told(int fd) {
  bool any = false;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0 || (n < 0 && (errno == ENOBUFS || errno == EINTR))) {
      any = true;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) any = true;
    return any;
  }
}

}  // namespace

address plain(const address& a) {
  if (!a.is_v6()) return a;
  address_v6 v6 = a.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6);
  v6.scope_id(0);
  return v6;
}

bool isOwnAddress(const address& a, const std::vector<address>& own) {
  const address p = plain(a);
  if (p.is_loopback()) return true;
  for (const address& o : own) {
    if (plain(o) == p) return true;
  }
  return false;
}

std::vector<address> Kernel::interfaceAddresses() {
  std::lock_guard lock(mu_);
  // Listening first, so that no change made while the addresses are read is missed.
  if (changes_ < 0 && !listening_) {
    listening_ = true;
    changes_ = address_changes();
  }
  if (changes_ < 0 || told(changes_)) stale_ = true;
  if (!stale_) return addresses_;
  addresses_ = readAddresses();
  return addresses_;
}

std::vector<address> Kernel::readAddresses() {
  std::vector<address> out;
  stale_ = true;
  if (route_ < 0) route_ = netlink(NETLINK_ROUTE);
  if (route_ < 0) return out;
  Request<ifaddrmsg> message(RTM_GETADDR, NLM_F_DUMP, ++seq_);
  message.body.ifa_family = AF_UNSPEC;
  bool failed = false;
  const bool read = ask(route_, message.header, [&](nlmsghdr& h) {
    if (h.nlmsg_type == NLMSG_ERROR) {
      failed = true;
      return false;
    }
    if (h.nlmsg_type != RTM_NEWADDR || h.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return true;
    auto* entry = static_cast<ifaddrmsg*>(NLMSG_DATA(&h));
    rtattr* local = nullptr;
    rtattr* named = nullptr;
    int left = static_cast<int>(IFA_PAYLOAD(&h));
    for (rtattr* a = IFA_RTA(entry); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
      if (a->rta_type == IFA_LOCAL) local = a;
      if (a->rta_type == IFA_ADDRESS) named = a;
    }
    // On a point-to-point link IFA_ADDRESS is the other end's address and IFA_LOCAL ours.
    const rtattr* mine = local ? local : named;
    if (mine == nullptr) return true;
    std::uint32_t words[4] = {};
    const std::size_t size = RTA_PAYLOAD(mine);
    if ((entry->ifa_family == AF_INET && size == 4) ||
        (entry->ifa_family == AF_INET6 && size == 16)) {
      std::memcpy(words, RTA_DATA(mine), size);
      out.push_back(from_words(entry->ifa_family == AF_INET, words));
    }
    return true;
  });
  if (!read || failed) return {};
  stale_ = false;
  return out;
}

Kernel::~Kernel() {
  if (diag_ >= 0) ::close(diag_);
  if (route_ >= 0) ::close(route_);
  if (changes_ >= 0) ::close(changes_);
}

Lookup Kernel::diag(const Endpoint& peer, const Endpoint& ours) {
  std::lock_guard lock(mu_);
  if (diag_ < 0) diag_ = netlink(NETLINK_SOCK_DIAG);
  if (diag_ < 0) return {};
  Exact found = exact(diag_, ++seq_, peer, ours);
  if (found.kind == Exact::noEntry) {
    // An answer only if the kernel finds our own end: this connection's socket, or (when the
    // peer reset it) the listening socket it came to.
    const Exact mine = exact(diag_, ++seq_, ours, peer);
    if (mine.kind != Exact::found && mine.kind != Exact::otherSocket) return {};
  }
  switch (found.kind) {
    case Exact::found:
      return {true, found.socket};
    case Exact::noEntry:
    case Exact::otherSocket:
      return {true, std::nullopt};
    case Exact::failed:
      break;
  }
  return {};
}

namespace {

// One row of /proc/net/tcp or tcp6, the fields read here.
struct Row {
  Endpoint local;
  Endpoint remote;
  bool listening = false;
  uid_t uid = 0;
  unsigned long inode = 0;
};

// Calls `each` with every row of `table` that reads whole, until it returns false.
void each_row(std::string_view table, const std::function<bool(const Row&)>& each) {
  // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
  constexpr std::size_t kLocal = 1, kRemote = 2, kState = 3, kUid = 7, kInode = 9;
  constexpr std::string_view kListenState = "0A";
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    std::string_view fields[kInode + 1];
    std::size_t count = 0;
    while (count <= kInode) {
      const std::size_t start = line.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      line.remove_prefix(start);
      const std::size_t stop = std::min(line.find(' '), line.size());
      fields[count++] = line.substr(0, stop);
      line.remove_prefix(stop);
    }
    if (count <= kInode) continue;
    const std::optional<Endpoint> local = proc_endpoint(fields[kLocal]);
    const std::optional<Endpoint> remote = proc_endpoint(fields[kRemote]);
    const std::optional<uid_t> uid = decimal<uid_t>(fields[kUid]);
    const std::optional<unsigned long> inode = decimal<unsigned long>(fields[kInode]);
    if (!local || !remote || !uid || !inode) continue;
    if (!each(Row{*local, *remote, fields[kState] == kListenState, *uid, *inode})) return;
  }
}

}  // namespace

std::optional<Socket> findInTable(std::string_view table, const Endpoint& peer,
                                  const Endpoint& ours) {
  std::optional<Socket> found;
  each_row(table, [&](const Row& row) {
    if (row.listening || !same_endpoint(row.local, peer) || !same_endpoint(row.remote, ours)) {
      return true;
    }
    found = Socket{row.uid, row.inode != 0};
    return false;
  });
  return found;
}

std::vector<Listening> listenersInTable(std::string_view table, std::uint16_t port) {
  std::vector<Listening> out;
  each_row(table, [&](const Row& row) {
    if (row.listening && row.local.port() == port && row.inode != 0) {
      out.push_back(Listening{row.uid, row.local});
    }
    return true;
  });
  return out;
}

std::optional<Listening> holderOf(const std::vector<Listening>& listening, const Endpoint& wanted) {
  const address mapped = wanted.address().is_v4()
                             ? address(asio::ip::make_address_v6(asio::ip::v4_mapped,
                                                                 wanted.address().to_v4()))
                             : wanted.address();
  // In order: the very address, every IPv4 address, every IPv6 address, the address's IPv6 form.
  const address rank[] = {plain(wanted.address()), address_v4::any(), address_v6::any(), mapped};
  for (const address& at : rank) {
    for (const Listening& l : listening) {
      if (l.at.port() == wanted.port() && l.at.address() == at) return l;
    }
  }
  return std::nullopt;
}

Lookup proc(const Endpoint& peer, const Endpoint& ours, const std::string& procNet) {
  Lookup out;
  for (const char* name : {"/tcp", "/tcp6"}) {
    const std::optional<std::string> table = ovix::files::read_all(procNet + name);
    if (!table) continue;
    out.answered = true;
    out.socket = findInTable(*table, peer, ours);
    if (out.socket) return out;
  }
  return out;
}

std::optional<std::vector<Listening>> Kernel::listeners(std::uint16_t port) {
  std::lock_guard lock(mu_);
  if (diag_ < 0) diag_ = netlink(NETLINK_SOCK_DIAG);
  if (diag_ < 0) return std::nullopt;
  std::vector<Listening> out;
  for (const std::uint8_t family : {AF_INET, AF_INET6}) {
    Request<inet_diag_req_v2> message(SOCK_DIAG_BY_FAMILY, NLM_F_DUMP, ++seq_);
    message.body.sdiag_family = family;
    message.body.sdiag_protocol = IPPROTO_TCP;
    message.body.idiag_states = 1u << TCP_LISTEN;
    bool failed = false;
    const bool read = ask(diag_, message.header, [&](nlmsghdr& h) {
      if (h.nlmsg_type == NLMSG_ERROR) {
        failed = true;
        return false;
      }
      if (h.nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          h.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return true;
      }
      const auto* row = static_cast<const inet_diag_msg*>(NLMSG_DATA(&h));
      if (row->idiag_state == TCP_LISTEN && ntohs(row->id.idiag_sport) == port &&
          row->idiag_inode != 0) {
        out.push_back(Listening{
            row->idiag_uid,
            Endpoint(from_words(row->idiag_family == AF_INET, row->id.idiag_src), port)});
      }
      return true;
    });
    if (!read || failed) return std::nullopt;
  }
  return out;
}

HolderLookup Kernel::holder(const Endpoint& wanted, const std::string& procNet) {
  if (std::optional<std::vector<Listening>> listening = listeners(wanted.port())) {
    return {true, holderOf(*listening, wanted)};
  }
  HolderLookup out;
  std::vector<Listening> listening;
  for (const char* name : {"/tcp", "/tcp6"}) {
    const std::optional<std::string> table = ovix::files::read_all(procNet + name);
    if (!table) continue;
    out.answered = true;
    std::vector<Listening> rows = listenersInTable(*table, wanted.port());
    listening.insert(listening.end(), rows.begin(), rows.end());
  }
  if (out.answered) out.holder = holderOf(listening, wanted);
  return out;
}

std::optional<uid_t> Kernel::owner(const Endpoint& peer, const Endpoint& ours) {
  Lookup found = diag(peer, ours);
  if (!found.answered) found = proc(peer, ours);
  if (!found.socket || !found.socket->held) return std::nullopt;
  return found.socket->uid;
}

}  // namespace mox::SocketOwner
