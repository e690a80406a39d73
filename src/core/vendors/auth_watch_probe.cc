/*
 * Works out the sign-in state of the agent tools from a command's output, credential files, the
 * key chain and logs. Data flows one way: probe gets raw bytes through its closures, hands them to
 * the parsers, and each parser either rejects the shape or builds a Provider. The signed-in value
 * has three states, true, false and empty for not known, and the parsers use empty where a missing
 * login proves nothing. The functions that touch the system keep no state between calls.
 */
#include "core/vendors/auth_watch_probe.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json_fields.h"
#include "base/utf8.h"
#include "core/vendors/ai_logins.h"

namespace mox::AuthWatch {
namespace {

// Bounds the work of one probe when no log holds a success line. The names are sorted before the
// cut, so the greatest ones are kept.
constexpr std::size_t kMaxAgyLogs = 20;

struct LoginUser {
  std::string name;
  std::string home;
};

// This process's user as the password database names it.
LoginUser login_user() {
  LoginUser u;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit, hence the fallback size.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // ERANGE means the entry did not fit, so the buffer doubles and the look-up repeats. From 16384
  // bytes, six doublings reach 1 MiB, which is tried once before giving up with found still null.
  while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE &&
         buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  // The strings in pw point into buf, so they are copied before buf is destroyed. Without an entry
  // both names stay empty.
  if (found != nullptr) {
    u.name = found->pw_name != nullptr ? found->pw_name : "";
    u.home = found->pw_dir != nullptr ? found->pw_dir : "";
  }
  return u;
}

double mtime_of(const struct stat& st) {
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

bool has_agy_success(std::string_view text) {
  return std::any_of(std::begin(agyOK), std::end(agyOK),
                     [&](std::string_view ok) { return text.find(ok) != std::string_view::npos; });
}

// An absent time stays absent instead of turning into a date at the epoch.
std::optional<std::string> renewal_text(std::optional<double> time) {
  if (!time) return std::nullopt;
  return iso(*time);
}

}  // namespace

std::optional<Provider> claude(std::string_view status, double now, bool keychainReadable) {
  const auto doc = ovix::json::parse_object(status);
  if (!doc) return std::nullopt;
  const auto loggedIn = ovix::json::boolean(*doc, "loggedIn");
  if (!loggedIn) return std::nullopt;
  std::optional<bool> signedIn = true;
  // With "loggedIn" false and an unreadable key chain the result is empty, not false: the tool may
  // be unable to see a login that exists.
  if (!*loggedIn) signedIn = keychainReadable ? std::optional<bool>(false) : std::nullopt;
  std::optional<double> deadline;
  // An expiry left over in a logged-out answer is ignored, whereas the plan below is taken in
  // either state.
  if (*loggedIn) {
    if (const std::string* expires = ovix::json::text_field(*doc, "loginExpiresAt")) {
      deadline = AILogins::date(*expires);
    }
  }
  std::optional<std::string> plan;
  if (const std::string* p = ovix::json::text_field(*doc, "subscriptionType")) plan = *p;
  return Provider::make("claude", signedIn, deadline, now, "claude auth status",
                        "claude auth login", std::nullopt, plan);
}

std::optional<Provider> grok(std::string_view bytes, std::optional<double> modified, double now) {
  const auto doc = ovix::json::parse_object(bytes);
  if (!doc) return std::nullopt;
  bool signedIn = false;
  // The names of the top-level entries do not matter, only their values. An empty object "{}"
  // passes the parse and so gives signed out, not nothing.
  for (const auto& login : *doc) signedIn = signedIn || ovix::json::has_text(login, "refresh_token");
  return Provider::make("grok", signedIn, std::nullopt, now, "~/.grok/auth.json",
                        "grok login --device-auth", renewal_text(modified));
}

std::optional<Provider> codex(std::string_view bytes, double now) {
  const auto doc = ovix::json::parse_object(bytes);
  if (!doc) return std::nullopt;
  const nlohmann::json* tokens = ovix::json::object_field(*doc, "tokens");
  // Either credential is enough, so a file with just an API key and no "tokens" object counts as
  // signed in.
  const bool signedIn = (tokens != nullptr && ovix::json::has_text(*tokens, "refresh_token")) ||
                        ovix::json::has_text(*doc, "OPENAI_API_KEY");
  std::optional<std::string> renewed;
  if (const std::string* r = ovix::json::text_field(*doc, "last_refresh")) renewed = *r;
  return Provider::make("codex", signedIn, std::nullopt, now, "~/.codex/auth.json",
                        "codex login --device-auth", renewed);
}

std::optional<Provider> agyTokenFile(std::string_view bytes, std::optional<double> modified,
                                     double now) {
  const auto doc = ovix::json::parse_object(bytes);
  if (!doc) return std::nullopt;
  const nlohmann::json* token = ovix::json::object_field(*doc, "token");
  // A missing "token" object means the file has an unexpected shape and gives no entry. An object
  // lacking the refresh token is a real answer: signed out.
  if (token == nullptr) return std::nullopt;
  return Provider::make("agy", ovix::json::has_text(*token, "refresh_token"), std::nullopt, now,
                        "~/.gemini/antigravity-cli/antigravity-oauth-token", "agy",
                        renewal_text(modified));
}

Provider agyLogs(const std::vector<LogText>& logs, double now) {
  // The first match wins, so the order of the list decides which time is reported; probe goes
  // through its logs by descending name for this reason.
  for (const auto& log : logs) {
    if (has_agy_success(log.text)) {
      return Provider::make("agy", true, std::nullopt, now, "~/.gemini/antigravity-cli/log", "agy",
                            renewal_text(log.modified));
    }
  }
  // Logs without a success line do not prove a sign-out, so the state is empty, not false.
  return Provider::make("agy", std::nullopt, std::nullopt, now, "~/.gemini/antigravity-cli/log",
                        "agy");
}

Provider agyKeychain(double keychainModified, double now) {
  return Provider::make("agy", true, std::nullopt, now, "Keychain gemini/antigravity", "agy",
                        iso(keychainModified));
}

std::optional<std::string> claudePath(std::string_view home,
                                      const std::function<bool(const std::string&)>& exists) {
  const std::string h(home);
  for (const std::string& candidate : {h + "/.local/bin/claude", std::string("/opt/homebrew/bin/claude"),
                                       std::string("/usr/local/bin/claude"), h + "/.claude/local/claude"}) {
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

Environment childEnvironment(Environment env, const std::string& user, const std::string& home) {
  // Unset and empty are treated alike, and a value already present wins over the password
  // database. env is a by-value copy, so the caller's own is untouched.
  if (env["USER"].empty()) env["USER"] = user;
  if (env["HOME"].empty()) env["HOME"] = home;
  return env;
}

Environment loginChildEnvironment() {
  const LoginUser user = login_user();
  return childEnvironment(current_environment(), user.name, user.home);
}

RunOutput run(const std::string& path, const std::vector<std::string>& args, double timeout) {
  RunRequest req;
  req.command.argv.reserve(args.size() + 1);
  req.command.argv.push_back(path);
  req.command.argv.insert(req.command.argv.end(), args.begin(), args.end());
  req.command.env = loginChildEnvironment();
  req.stderr_mode = ErrorOutput::discard;
  req.timeout = timeout;
  RunResult r = mox::run(req);
  // Braced initialisers are evaluated left to right, so the status is read before the output is
  // moved out.
  return RunOutput{r.status(), std::move(r.out)};
}

std::optional<FileContents> readFile(const std::string& path) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // Past this point there is no early return, so failures only leave result empty and control
  // still reaches the one close.
  if (fd < 0) return std::nullopt;
  std::optional<FileContents> result;
  struct stat st {};
  // The checks use the open descriptor, not the path, so they apply to the very file that is read
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) <= kMaxRunOutput) {
    FileContents f;
    f.modified = mtime_of(st);
    char buf[65536];
    bool ok = true;
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Zero is the end of the file. A negative count is an error, and the part read so far is
        // dropped, not returned as if whole.
        ok = n == 0;
        break;
      }
      f.bytes.append(buf, static_cast<std::size_t>(n));
      if (f.bytes.size() > kMaxRunOutput) {  // it grew while being read
        ok = false;
        break;
      }
    }
    if (ok) result = std::move(f);
  }
  ::close(fd);
  return result;
}

std::optional<std::vector<std::string>> listFolder(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> names;
  // Entries come in no promised order, so probe sorts the names itself.
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

std::optional<double> keychainItemModified(const std::string& service, const std::string& account,
                                           const Runner& runner, const std::string& tool) {
  struct stat st {};
  // Checked before the runner is called, so a system without the tool starts no process.
  if (::stat(tool.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(tool.c_str(), X_OK) != 0) {
    return std::nullopt;
  }
  // Without -g or -w: the tool prints the item's attributes, never its secret.
  const RunOutput out = runner(tool, {"find-generic-password", "-s", service, "-a", account});
  if (out.code != 0) return std::nullopt;
  return AILogins::keychainModified(ovix::utf8::lossy(out.data));
}

std::vector<Provider> probe(const std::string& home, double now, bool keychainReadable,
                            const std::optional<std::string>& claudePath, const Runner& runner,
                            const FileReader& read, const FolderLister& list,
                            const KeychainReader& keychain) {
  std::vector<Provider> found;
  // The parameter hides the function of the same name; finding the program is left to the caller.
  if (claudePath) {
    // The exit code is not consulted: valid JSON counts even when the tool ends with a non-zero
    // status.
    const RunOutput out = runner(*claudePath, {"auth", "status", "--json"});
    if (auto p = claude(out.data, now, keychainReadable)) {
      found.push_back(std::move(*p));
    } else {
      // The program exists but its answer is unusable, so the tool is still listed, with its state
      // not known.
      found.push_back(Provider::make("claude", std::nullopt, std::nullopt, now,
                                     "claude auth status", "claude auth login"));
    }
  }
  if (const auto f = read(home + "/.grok/auth.json")) {
    if (auto p = grok(f->bytes, f->modified, now)) found.push_back(std::move(*p));
  }
  if (const auto f = read(home + "/.codex/auth.json")) {
    if (auto p = codex(f->bytes, now)) found.push_back(std::move(*p));
  }
  // A key-chain item settles the matter, and the log folder is then not even listed.
  if (const auto modified = keychain("gemini", "antigravity")) {
    found.push_back(agyKeychain(*modified, now));
    return found;
  }
  const std::string agy = home + "/.gemini/antigravity-cli";
  const auto names = list(agy + "/log");
  // A missing or empty log folder leaves agy out. A folder holding only names without the "cli-"
  // prefix goes on to the not-known entry at the end.
  if (!names || names->empty()) return found;
  std::vector<std::string> logs;
  for (const auto& n : *names) {
    if (n.starts_with("cli-")) logs.push_back(n);
  }
  // Names stand in for age here; modification times are not compared. With 25 matching logs, the
  // 20 greatest names remain.
  std::sort(logs.begin(), logs.end(), std::greater<>());
  if (logs.size() > kMaxAgyLogs) logs.resize(kMaxAgyLogs);
  // Newest first; the first log with a success line decides, so later ones are not read (a
  // log can be large, and only one is held at a time).
  for (const auto& name : logs) {
    const auto f = read(agy + "/log/" + name);
    // An unreadable log is skipped and still uses up one of the capped places.
    if (!f) continue;
    LogText log{ovix::utf8::lossy(f->bytes), f->modified};
    if (has_agy_success(log.text)) {
      found.push_back(agyLogs({std::move(log)}, now));
      return found;
    }
  }
  // The empty list makes agyLogs build the not-known entry.
  found.push_back(agyLogs({}, now));
  return found;
}

}  // namespace mox::AuthWatch
