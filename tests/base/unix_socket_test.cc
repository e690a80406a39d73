#include "base/unix_socket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace ovix {
namespace {

// A peer has hung up once it closed its end or shut down its writing, also while what it wrote
// before still waits unread; a peer that only wrote, or shut down its reading, has not.
TEST(PeerHungUp, ClosedOrShutForWritingWhateverWaitsUnread) {
  struct Case {
    const char* what;
    bool writes;
    int how;  // shutdown(2)'s how, -1 for none, -2 to close
    bool hung_up;
  };
  const Case cases[] = {
      {"open", false, -1, false},
      {"wrote, open", true, -1, false},
      {"shut its reading", true, SHUT_RD, false},
      {"shut its writing", false, SHUT_WR, true},
      {"wrote, then shut its writing", true, SHUT_WR, true},
      {"wrote, then closed", true, -2, true},
      {"closed", false, -2, true},
  };
  for (const Case& c : cases) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    if (c.writes) {
      ASSERT_TRUE(send_all(sv[1], "request"));
    }
    if (c.how == -2) {
      ::close(sv[1]);
      sv[1] = -1;
    } else if (c.how >= 0) {
      ::shutdown(sv[1], c.how);
    }
    EXPECT_EQ(peer_hung_up(sv[0]), c.hung_up) << c.what;
    ::close(sv[0]);
    if (sv[1] >= 0) ::close(sv[1]);
  }
}

}  // namespace
}  // namespace ovix
