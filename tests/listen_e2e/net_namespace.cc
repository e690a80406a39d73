// The test program's main: re-executes itself inside fresh namespaces, sets up the private
// network and the fake tool there, then runs the tests, and checks that they left no process
// behind (listen_e2e/nothing_left.h).
#include "listen_e2e/net_namespace.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "listen_e2e/nothing_left.h"
#include "test_paths.h"

namespace mox::e2e {

namespace {

// "1" inside the namespaces with everything set up; otherwise the reason the tests skip.
constexpr const char* kMarker = "OVIX_LISTEN_NETNS";

const char* firstExisting(std::initializer_list<const char*> paths) {
  for (const char* path : paths) {
    if (::access(path, X_OK) == 0) return path;
  }
  return nullptr;
}

const char* unshareProgram() { return firstExisting({"/usr/bin/unshare", "/bin/unshare"}); }
const char* ipProgram() {
  return firstExisting({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"});
}

// As root the network and mount namespaces are enough; anyone else maps itself to root in a
// user namespace of its own first.
std::vector<std::string> unshareFlags() {
  return {::geteuid() == 0 ? "-nm" : "-rnm"};
}

bool runs(const std::string& program, std::vector<std::string> args, std::string* why) {
  ovix::test::RunOptions options;
  options.args = std::move(args);
  options.deadline = std::chrono::seconds(30);
  const auto result = ovix::test::run(program, options);
  if (result.exit_code == 0) return true;
  if (why) *why = program + " failed: " + result.describe();
  return false;
}

// Whether namespaces can be made here, and loopback set up in one.
bool probe(std::string* why) {
  if (!unshareProgram()) {
    *why = "no unshare (util-linux) on this machine";
    return false;
  }
  if (!ipProgram()) {
    *why = "no ip (iproute2) on this machine";
    return false;
  }
  auto args = unshareFlags();
  args.insert(args.end(), {ipProgram(), "link", "set", "lo", "up"});
  return runs(unshareProgram(), args, why);
}

std::string fakeFolder;  // the folder mounted over /usr/local/bin, removed at the end
bool fakeOverUsrBin = false;  // the fake is bound over a tool of the machine at /usr/bin too

bool setUp(std::string* why) {
  const std::string ip = ipProgram();
  if (!runs(ip, {"link", "set", "lo", "up"}, why)) return false;
  for (int n = 1; n <= 9; ++n) {
    if (!runs(ip, {"addr", "add", "100.64.0." + std::to_string(n) + "/32", "dev", "lo"}, why)) {
      return false;
    }
  }
  char folder[] = "/tmp/ovts.XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    *why = "mkdtemp: " + std::string(std::strerror(errno));
    return false;
  }
  fakeFolder = folder;
  ::chmod(folder, 0755);
  const std::string fake = fakeFolder + "/tailscale";
  std::error_code error;
  std::filesystem::copy_file(ovix::test::source_dir() + "/tests/fakes/tailscale", fake, error);
  if (error || ::chmod(fake.c_str(), 0755) != 0) {
    *why = "cannot copy the fake tailscale: " + error.message();
    return false;
  }
  // Nothing mounted here may reach the machine's own mount table.
  ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  if (::mount(folder, "/usr/local/bin", nullptr, MS_BIND, nullptr) != 0) {
    *why = "bind mount over /usr/local/bin: " + std::string(std::strerror(errno));
    return false;
  }
  // The daemon tries /usr/bin/tailscale first: a real tool there is covered by the fake too.
  struct stat st {};
  if (::lstat("/usr/bin/tailscale", &st) == 0) {
    if (::mount(fake.c_str(), "/usr/bin/tailscale", nullptr, MS_BIND, nullptr) != 0) {
      *why = "bind mount over /usr/bin/tailscale: " + std::string(std::strerror(errno));
      return false;
    }
    fakeOverUsrBin = true;
  }
  return true;
}

void tearDown() {
  if (fakeFolder.empty()) return;
  ::umount2("/usr/bin/tailscale", MNT_DETACH);
  ::umount2("/usr/local/bin", MNT_DETACH);
  std::error_code ignored;
  std::filesystem::remove_all(fakeFolder, ignored);
}

}  // namespace

std::string peerAddress(int n) { return "100.64.0." + std::to_string(n); }

bool addAddress(const std::string& address) {
  std::string why;
  return inPrivateNetwork(&why) && ipProgram() &&
         runs(ipProgram(), {"addr", "add", address + "/32", "dev", "lo"}, &why);
}

std::string fakeTailscale() { return fakeFolder.empty() ? "" : fakeFolder + "/tailscale"; }

bool fakeTailscaleHideable() { return !fakeFolder.empty() && !fakeOverUsrBin; }

bool inPrivateNetwork(std::string* why) {
  const char* marker = std::getenv(kMarker);
  if (marker != nullptr && std::string_view(marker) == "1") return true;
  if (why) *why = "no private network namespace: " + std::string(marker ? marker : "not set up");
  return false;
}

}  // namespace mox::e2e

int main(int argc, char** argv) {
  using namespace mox::e2e;
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::string_view(argv[i]) == "--gtest_list_tests";
  if (std::getenv(kMarker) == nullptr && !listing) {
    std::string why;
    if (probe(&why)) {
      // The same program, the same arguments, inside the namespaces; the marker tells it so.
      std::error_code error;
      const std::string self = std::filesystem::read_symlink("/proc/self/exe", error);
      std::vector<std::string> args{unshareProgram()};
      for (auto& flag : unshareFlags()) args.push_back(flag);
      args.push_back(error ? std::string(argv[0]) : self);
      for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
      std::vector<char*> pointers;
      for (auto& arg : args) pointers.push_back(arg.data());
      pointers.push_back(nullptr);
      ::setenv(kMarker, "1", 1);
      ::execv(pointers[0], pointers.data());
      why = "cannot run unshare: " + std::string(std::strerror(errno));
    }
    ::setenv(kMarker, why.c_str(), 1);
  } else if (std::getenv(kMarker) != nullptr && std::string_view(std::getenv(kMarker)) == "1") {
    std::string why;
    if (!setUp(&why)) ::setenv(kMarker, ("set-up failed: " + why).c_str(), 1);
  }
  testing::InitGoogleTest(&argc, argv);
  checkNothingLeftBehind();
  const int status = RUN_ALL_TESTS();
  tearDown();
  return status;
}
