// The fake mail provider (tests/fakes/mail-provider) as the tests drive it: a provider command
// line that names it with its settings, and the argument lists it logged, one per run.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "test_paths.h"

namespace mox::testing {

class FakeMailProvider {
 public:
  // Settings are put on the command line itself, as a user could: the provider line is shell
  // text. The temporary folder's path needs no quoting (mkdtemp makes it of safe characters).
  std::string commandLine(const std::map<std::string, std::string>& settings = {}) const {
    std::string line = "OVIX_FAKE_MAIL_LOG=" + log() + " OVIX_FAKE_MAIL_DIR=" + dir_.path();
    for (const auto& [name, value] : settings) line += " OVIX_FAKE_MAIL_" + name + "=" + value;
    return line + " '" + ovix::test::source_dir() + "/tests/fakes/mail-provider'";
  }

  // A canned reply for one key ("status", "cards-people", "search", ...).
  void reply(const std::string& key, const std::string& json) const {
    std::ofstream(dir_ / (key + ".json"), std::ios::binary) << json;
  }

  // Every run's argument list, in the order of the runs.
  std::vector<std::vector<std::string>> runs() const {
    std::ifstream in(log(), std::ios::binary);
    std::vector<std::string> fields;
    for (std::string f; std::getline(in, f, '\0');) fields.push_back(f);
    std::vector<std::vector<std::string>> out;
    for (std::size_t i = 0; i < fields.size();) {
      const std::size_t n = std::stoul(fields[i++]);
      out.emplace_back(fields.begin() + static_cast<long>(i),
                       fields.begin() + static_cast<long>(std::min(i + n, fields.size())));
      i += n;
    }
    return out;
  }

  // What `say` runs read on standard input, all of them together.
  std::string said() const {
    std::ifstream in(log() + ".say", std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  std::string log() const { return dir_ / "args.log"; }
  ovix::test::TempDir dir_;
};

}  // namespace mox::testing
