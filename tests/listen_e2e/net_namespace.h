// The private network the daemon's end-to-end tests run in. The test program re-executes itself
// under `unshare` (network and mount namespaces; a user namespace too when it does not run as
// root) before any test starts, so the daemon, the holders and the peers of every test share one
// network of their own: loopback up, the daemon's tailnet address 100.64.0.1 and peer addresses
// 100.64.0.2 to 100.64.0.9 on it, and the fake `tailscale` bind-mounted where the daemon looks
// for the tool (/usr/local/bin, and /usr/bin/tailscale when that exists). The shipped mox-listen
// runs unchanged in it.
//
// Where namespaces cannot be made (no `unshare`, no `ip`, a kernel or container that refuses
// them), the program runs as it is and every test skips, saying why.
#pragma once

#include <string>

namespace mox::e2e {

inline constexpr const char* kDaemonAddress = "100.64.0.1";

// "100.64.0.<n>" for a peer, n from 2 to 9.
std::string peerAddress(int n);

// Puts one more address on loopback while the tests run (in the private network only); whether
// it could.
bool addAddress(const std::string& address);

// Whether this process runs in the private network; when it does not, `why` says why.
bool inPrivateNetwork(std::string* why);

// The fake tool as the daemon finds it at /usr/local/bin/tailscale, a file of this test program
// that a test may move away and back (in the private network only; empty outside it). When the
// machine has a tool at /usr/bin/tailscale, the fake covers that one too and cannot be moved:
// `hideable` is then false.
std::string fakeTailscale();
bool fakeTailscaleHideable();

}  // namespace mox::e2e

// Skips the test when the private network could not be made.
#define REQUIRE_PRIVATE_NETWORK()                                          \
  do {                                                                     \
    std::string why_not;                                                   \
    if (!::mox::e2e::inPrivateNetwork(&why_not)) GTEST_SKIP() << why_not;  \
  } while (0)
