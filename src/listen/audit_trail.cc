/*
 * Builds audit entries on the server's clock and appends them, directly through `write` or by way
 * of the per-actor ration, which calls back into `write`. A caller takes an `entry`, replaces the
 * "-" fields it knows, then passes it on.
 */
#include "listen/audit_trail.h"

#include <algorithm>
#include <cmath>

#include "core/common/user_folders.h"
#include "listen/listener_server.h"
#include "listen/log.h"

namespace mox {

// `q()` is called right here, so the server's queue must exist before its trail is constructed.
AuditTrail::AuditTrail(ListenerServer& server)
    : server_(server),
      refusals_(server.q().context(),
                {.now = [&server] { return server.settings().now(); },
                 .write = [this](const AccessAudit::Entry& line) { write(line); },
                 .fold = foldedAudit}) {}

AccessAudit::Entry AuditTrail::entry(const std::string& op, const std::string& actor,
                                     const std::string& login, double at) const {
  AccessAudit::Entry entry;
  entry.at = at;
  const double lasted = server_.settings().now() - at;
  // 12.9 s gives 12; a NaN also gives 0. The cap stays below the int64 maximum, where the cast
  // would be undefined.
  entry.seconds = lasted > 0 ? static_cast<std::int64_t>(std::min(std::trunc(lasted), 9.0e18)) : 0;
  entry.actor = actor;
  entry.login = login;
  entry.kind = login.starts_with("tag:") ? "agent" : "person";
  entry.op = op;
  entry.session = "-";
  entry.project = "-";
  entry.view = "-";
  return entry;
}

void AuditTrail::write(const AccessAudit::Entry& entry) const {
  const std::string& path = server_.settings().auditPath;
  const AccessAudit::Appended appended = AccessAudit::append(entry, path);
  // Independent of `written`: a failed append can still report the tightening.
  if (appended.tightened) server_.log("W", Log::tightenedMessage(parent_folder(path)));
  if (!appended.written) {
    // Not in the audit log, but not lost: the operator's log keeps the line and why.
    std::string line = AccessAudit::line(entry);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    server_.log("W", "audit line not written (" + appended.error + "): " + line);
  }
}

// Keyed by actor alone, so one actor's refusals under different logins share a ration.
void AuditTrail::refusal(const AccessAudit::Entry& entry) { refusals_.refuse(entry.actor, entry); }

void AuditTrail::flush() { refusals_.flush(); }

}  // namespace mox
