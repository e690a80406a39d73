// A fresh folder under /tmp with a short name (Unix socket paths are limited), removed with
// everything in it when the object goes. Tests run in parallel; each gets its own folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ovix::test {

class TempDir {
 public:
  // Under `parent` (a short path, for sockets), /tmp unless said otherwise.
  explicit TempDir(const std::string& parent = "/tmp") {
    std::string tmpl = parent + "/ov.XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace ovix::test
