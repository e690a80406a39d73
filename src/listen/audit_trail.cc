#include "listen/audit_trail.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "core/common/user_folders.h"
#include "listen/listener_server.h"
#include "listen/log.h"

namespace mox {

AccessAudit::Entry AuditTrail::entry(const std::string& op, const std::string& actor,
                                     const std::string& login, double at) const {
  AccessAudit::Entry entry;
  entry.at = at;
  const double lasted = server_.settings().now() - at;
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
  if (appended.tightened) server_.log("W", Log::tightenedMessage(parent_folder(path)));
  if (!appended.written) {
    // Not in the audit log, but not lost: the operator's log keeps the line and why.
    std::string line = AccessAudit::line(entry);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    server_.log("W", "audit line not written (" + appended.error + "): " + line);
  }
}

void AuditTrail::refusal(const AccessAudit::Entry& entry) {
  const double now = server_.settings().now();
  const RefusalRation::Decision decision = refusals_.refuse(entry, now);
  for (const AccessAudit::Entry& folded : decision.folded) write(folded);
  if (decision.write) write(entry);
  arm(now);
}

void AuditTrail::flush() {
  for (const AccessAudit::Entry& folded : refusals_.flush()) write(folded);
}

void AuditTrail::arm(double now) {
  const std::optional<double> due = refusals_.nextDue();
  if (!due) return;
  if (!timer_) timer_ = std::make_unique<asio::steady_timer>(server_.q().context());
  // A little past the minute's end, so that the minute is surely over when the timer fires.
  const double wait = std::max(0.0, *due - now) + 0.05;
  timer_->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(wait)));
  timer_->async_wait([this](const asio::error_code& error) {
    if (error) return;  // set anew (by a later refusal) or cancelled
    const double at = server_.settings().now();
    for (const AccessAudit::Entry& folded : refusals_.due(at)) write(folded);
    arm(at);
  });
}

}  // namespace mox
