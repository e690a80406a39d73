/*
 * Feeds hand-built kernel lookups to PortHeld::reason and compares the whole sentence it returns,
 * so a change of wording or punctuation fails here.
 */
#include "listen/port_held.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

using SocketOwner::Endpoint;
using SocketOwner::HolderLookup;
using SocketOwner::Listening;

// Each thing the kernel can say of a port this daemon could not bind, in the words that reach
// the log, `status` and the terminal.
TEST(PortHeld, TheReasonNamesWhoHoldsThePortOrWhyNobodyCanBeNamed) {
  // Each listener is on 7475, the port asked about, so the rows differ only in address form and
  // uid.
  auto on = [](const char* address) { return Endpoint(asio::ip::make_address(address), 7475); };
  const struct {
    const char* name;
    // The flag says whether the kernel's tables could be read. With true, an empty listener means
    // none was found; with false, it means nobody can tell.
    HolderLookup lookup;
    std::string reason;
  } cases[] = {
      {"on the address", {true, Listening{65534, on("100.64.0.1")}},
       "port 7475 on 100.64.0.1 is held by uid 65534"},
      {"on its IPv6 form", {true, Listening{1001, on("::ffff:100.64.0.1")}},
       "port 7475 on 100.64.0.1 is held by uid 1001"},
      {"on every IPv4 address", {true, Listening{1001, on("0.0.0.0")}},
       "port 7475 on 100.64.0.1 is held by uid 1001 (listening on 0.0.0.0:7475)"},
      {"on every IPv6 address", {true, Listening{0, on("::")}},
       "port 7475 on 100.64.0.1 is held by uid 0 (listening on [::]:7475)"},
      {"no listener", {true, std::nullopt},
       "port 7475 on 100.64.0.1 is in use, but by no listening socket the kernel shows (its "
       "owner cannot be found)"},
      {"the kernel cannot be asked", {false, std::nullopt},
       "port 7475 on 100.64.0.1 is in use, and its owner cannot be found (the kernel's socket "
       "tables cannot be read)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortHeld::reason("100.64.0.1", 7475, c.lookup), c.reason) << c.name;
  }
}

}  // namespace
}  // namespace mox
