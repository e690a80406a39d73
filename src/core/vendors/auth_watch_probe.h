// Measuring, on this machine, the sign-in of each agent tool, one `AuthWatch::Provider` per tool
// found:
//   claude  asked with its own `claude auth status --json`      fix "claude auth login"
//   grok    ~/.grok/auth.json, renewed when the file changed     fix "grok login --device-auth"
//   codex   ~/.codex/auth.json and its "last_refresh"            fix "codex login --device-auth"
//   agy     the key-chain item gemini/antigravity, else success lines in the newest of its
//           ~/.gemini/antigravity-cli/log/cli-* files            fix "agy"
//
// Each tool has a pure reader of the bytes or text it leaves; `probe` joins them and takes every
// effect as a closure, so it runs against canned inputs as well as against the machine. The
// effects a caller normally plugs in are here too: `run` (on the library's one process runner),
// `readFile`, `listFolder` and `keychainItemModified`.
//
// The readers look only at presence, dates and plan names: a token is tested for being non-empty
// text and is never copied into a result, logged or written, and the key-chain tool is run
// without its option that prints the secret (only the item's attributes are read). Where there
// is no key-chain tool (this system has none), the item is "not found".
//
// Unusable tool output or files never stop the probe: `claude` becomes an `unknown` entry,
// `grok` and `codex` are left out, and `agy` is left out or `unknown`. Points in time are seconds
// since the epoch. `probe` runs on the caller's thread and blocks while `runner` runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/runner.h"
#include "core/vendors/auth_watch.h"

namespace mox::AuthWatch {

// What a program printed on its standard output, and how it ended (127 when it could not start;
// the signal number when a signal ended it).
struct RunOutput {
  int32_t code = 127;
  std::string data;
  bool operator==(const RunOutput&) const = default;
};

// A file's whole contents and its modification time (absent when it cannot be told).
struct FileContents {
  std::string bytes;
  std::optional<double> modified;
  bool operator==(const FileContents&) const = default;
};

// A log file's text (UTF-8, ill-formed bytes replaced) with its modification time.
struct LogText {
  std::string text;
  std::optional<double> modified;
};

// Runs a program (its path and its arguments) to completion.
using Runner = std::function<RunOutput(const std::string& path, const std::vector<std::string>& args)>;
// A file's contents; nothing when it cannot be read.
using FileReader = std::function<std::optional<FileContents>(const std::string& path)>;
// The names (not paths) in a folder; nothing when it cannot be listed.
using FolderLister = std::function<std::optional<std::vector<std::string>>(const std::string& path)>;
// The modification time of a readable key-chain item (service, account); nothing otherwise.
using KeychainReader =
    std::function<std::optional<double>(const std::string& service, const std::string& account)>;

// The success lines looked for in agy's logs, in this order.
inline constexpr std::string_view agyOK[] = {"silent auth succeeded",
                                             "Experiments refreshed after login"};

// `claude auth status --json` output: nothing unless a JSON object with a boolean "loggedIn".
// Logged in: signed in, with "loginExpiresAt" as the deadline when readable. Logged out: signed
// out where the key chain can be read, else not known. "subscriptionType" is the plan.
std::optional<Provider> claude(std::string_view status, double now, bool keychainReadable);
// The grok auth file: signed in when any login object has a non-empty "refresh_token"; renewed
// when the file was last modified. Nothing unless a JSON object.
std::optional<Provider> grok(std::string_view bytes, std::optional<double> modified, double now);
// The codex auth file: signed in with a non-empty "tokens"."refresh_token" or "OPENAI_API_KEY";
// renewed at "last_refresh" as written. Nothing unless a JSON object.
std::optional<Provider> codex(std::string_view bytes, double now);
// agy's token file (for callers that have it; the probe does not read it): nothing unless a JSON
// object whose "token" is an object; signed in with a non-empty "token"."refresh_token".
std::optional<Provider> agyTokenFile(std::string_view bytes, std::optional<double> modified,
                                     double now);
// agy's logs in the order given: the first text holding a success line makes it signed in,
// renewed at that text's time; none of them: not known.
Provider agyLogs(const std::vector<LogText>& logs, double now);
// agy's key-chain item: signed in, renewed when the item was last modified.
Provider agyKeychain(double keychainModified, double now);

// Where the `claude` program is: the first that `exists` of <home>/.local/bin/claude,
// /opt/homebrew/bin/claude, /usr/local/bin/claude and <home>/.claude/local/claude.
std::optional<std::string> claudePath(std::string_view home,
                                      const std::function<bool(const std::string&)>& exists);

// A copy of `env` with "USER" set to `user` and "HOME" to `home` where they are missing or empty.
Environment childEnvironment(Environment env, const std::string& user, const std::string& home);
// This process's environment through `childEnvironment` with the login user's name and home
// folder (as the password database names them): what every agent tool child is started with.
Environment loginChildEnvironment();

// Runs the program at `path` (taken literally) with `args` on the library's runner: standard
// input and standard error the null device, this process's environment through
// `childEnvironment` with the login user's name and home folder. At `timeout` seconds its group
// is asked to terminate (and killed a second later); what it printed so far is returned with the
// status it ended with. Standard output is kept up to the runner's cap.
RunOutput run(const std::string& path, const std::vector<std::string>& args, double timeout);

// A regular file's whole contents (following links) with its modification time; nothing for a
// file that is missing, unreadable, not a regular file (a FIFO would never end), or larger than
// the runner's output cap.
std::optional<FileContents> readFile(const std::string& path);

// The names in a folder, hidden ones included ("." and ".." left out); nothing when it cannot be
// listed.
std::optional<std::vector<std::string>> listFolder(const std::string& path);

// The key-chain tool at which the item's attributes are asked for.
inline constexpr std::string_view keychainTool = "/usr/bin/security";

// The modification time of the generic-password item (service, account): the key-chain tool run
// through `runner` with "find-generic-password", "-s", service, "-a", account, its listing read
// with `AILogins::keychainModified`. Nothing when `tool` is not an executable file, the look-up
// exits with another code than 0, or the listing has no readable date.
std::optional<double> keychainItemModified(const std::string& service, const std::string& account,
                                           const Runner& runner,
                                           const std::string& tool = std::string(keychainTool));

// The providers found under `home` (which must not end with "/"), in the order claude (only with
// `claudePath`), grok, codex, agy; each at most once.
std::vector<Provider> probe(const std::string& home, double now, bool keychainReadable,
                            const std::optional<std::string>& claudePath, const Runner& runner,
                            const FileReader& read, const FolderLister& list,
                            const KeychainReader& keychain);

}  // namespace mox::AuthWatch
