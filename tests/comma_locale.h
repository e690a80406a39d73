// A locale whose numbers are written with a decimal comma ("2,1") and full stops between the
// thousands, as in much of Europe, made for a test with localedef in a private temporary folder:
// nothing on the machine changes, and no locale needs to be installed. Only its LC_NUMERIC is
// defined; the rest is the C locale's.
//
//   CommaLocale comma;
//   if (!comma.ok()) GTEST_SKIP() << comma.why();
//   CommaLocale::Use use(comma);  // this thread's C library and the global C++ locale
//   ... printf("%.1f", 2.1) now gives "2,1" ...
//
// localedef reads its default character map from the `locales` package's sources
// (/usr/share/i18n), which scripts/setup installs.
#pragma once

#include <locale.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <string>

#include "temp_dir.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__has_feature)
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define OVIX_TEST_LSAN 1
#endif
#endif

namespace ovix::test {

class CommaLocale {
 public:
  static constexpr const char* kName = "xx_COMMA";

  CommaLocale() {
    {
      std::ofstream source(dir_ / "comma.src");
      source << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\n"
                "END LC_NUMERIC\n";
    }
    // -c: the other categories are missing on purpose, which localedef reports as a warning
    // (status 1) while it still writes them as the C locale's.
    const std::string command = "localedef -c -i " + (dir_ / "comma.src") + " " + (dir_ / kName) +
                                " >" + (dir_ / "localedef.out") + " 2>&1";
    const int status = std::system(command.c_str());
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!std::filesystem::exists(dir_ / kName + "/LC_NUMERIC")) {
      why_ = "localedef could not make a comma locale (status " + std::to_string(code) + "): " +
             first_line(dir_ / "localedef.out");
      return;
    }
    WithLocpath paths(dir_.path());
    // The C library keeps the names of the locale files it found in a cache of its own for the
    // life of the process; the leak checker would report them as lost.
    [[maybe_unused]] const IgnoredByLeakCheck keep;
    locale_ = newlocale(LC_ALL_MASK, kName, static_cast<locale_t>(nullptr));
    if (locale_ == static_cast<locale_t>(nullptr)) {
      why_ = "the C library would not load the locale that localedef made";
      return;
    }
    try {
      cxx_ = std::locale(std::locale::classic(), kName, std::locale::numeric);
    } catch (const std::exception& e) {
      why_ = std::string("the C++ library would not load the locale: ") + e.what();
    }
  }
  ~CommaLocale() {
    if (locale_ != static_cast<locale_t>(nullptr)) freelocale(locale_);
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }

  // While it lives, the calling thread's C library formats and reads numbers with the comma, and
  // so does every C++ stream made meanwhile; both are put back when it goes.
  class Use {
   public:
    explicit Use(const CommaLocale& comma)
        : thread_before_(uselocale(comma.locale_)), global_before_(std::locale::global(*comma.cxx_)) {}
    ~Use() {
      std::locale::global(global_before_);
      uselocale(thread_before_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    locale_t thread_before_;
    std::locale global_before_;
  };

 private:
  struct IgnoredByLeakCheck {
#ifdef OVIX_TEST_LSAN
    IgnoredByLeakCheck() { __lsan_disable(); }
    ~IgnoredByLeakCheck() { __lsan_enable(); }
#endif
  };
  // LOCPATH names the folder the C library looks in for the locale, while it is loaded.
  class WithLocpath {
   public:
    explicit WithLocpath(const std::string& path) {
      if (const char* old = std::getenv("LOCPATH")) before_ = old;
      ::setenv("LOCPATH", path.c_str(), 1);
    }
    ~WithLocpath() {
      if (before_) {
        ::setenv("LOCPATH", before_->c_str(), 1);
      } else {
        ::unsetenv("LOCPATH");
      }
    }

   private:
    std::optional<std::string> before_;
  };

  static std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
  }

  TempDir dir_;
  std::string why_;
  locale_t locale_ = static_cast<locale_t>(nullptr);
  std::optional<std::locale> cxx_;
};

}  // namespace ovix::test
