// The words after `act`, handed to the library's command with the live world, and its status as
// this program's exit status. Two settings point the live world at what a test can make:
//   OVIX_TEST_TARNEL_ANCHOR   an anchor file owned by the test's user (the real one must be
//                             root's, which a test cannot make)
//   OVIX_TEST_TARNEL_TIMEOUT  seconds the key-store tool may take (the real limit is minutes)
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/approvals/act_command.h"
#include "core/approvals/act_world.h"
#include "core/common/user_folders.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  mox::ActCommand::World world = mox::ActCommand::live();
  if (const char* anchor = std::getenv("OVIX_TEST_TARNEL_ANCHOR"); anchor != nullptr) {
    const std::string path = anchor;
    world.trusted = [path] { return mox::TarnelAnchor::load(path, ::getuid()); };
  }
  if (const char* timeout = std::getenv("OVIX_TEST_TARNEL_TIMEOUT"); timeout != nullptr) {
    const double seconds = std::atof(timeout);
    const std::string home = mox::home_folder();
    world.sign = [home, seconds](const std::string& record) {
      return mox::ActCommand::tarnelApprove(record,
                                            mox::ActCommand::TarnelOptions{home, std::nullopt, seconds});
    };
  }
  return mox::ActCommand::main(args, world);
}
