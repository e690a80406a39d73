// The audit log of remote access (access-audit.jsonl, core/access/access_audit.h) as the service
// writes it: one entry per list, attach, follow and refusal of a viewer who is not the owner.
//
// A line that cannot be written is not lost in silence: the operator's log keeps it, with why. A
// folder of ours that others could write to is tightened first, and the log says so. Refusals are
// rationed per actor (listen/rationed_lines.h): the ones past the ration are folded into one line
// written once their minute is over, or at the quit (flush()).
//
// Threads: q() only.
#pragma once

#include <string>

#include "core/access/access_audit.h"
#include "listen/rationed_lines.h"

namespace mox {

class ListenerServer;

class AuditTrail {
 public:
  // The trail of `server`, whose audit path, clock, log and queue it uses.
  explicit AuditTrail(ListenerServer& server);
  AuditTrail(const AuditTrail&) = delete;
  AuditTrail& operator=(const AuditTrail&) = delete;

  // The entry of an access `op` by `actor` under the grant of `login` that began at `at`: kind
  // "agent" for a "tag:" login, else "person"; `seconds` the whole seconds from `at` to now (0 for
  // a clock set back); session, project and view "-" and the counters 0 until the caller sets
  // them.
  AccessAudit::Entry entry(const std::string& op, const std::string& actor,
                           const std::string& login, double at) const;
  // Appends the entry.
  void write(const AccessAudit::Entry& entry) const;
  // Appends the entry of a refusal, at most RefusalRation's kPerMinute of them per actor in a
  // minute; the rest of the minute are folded into one line.
  void refusal(const AccessAudit::Entry& entry);
  // Writes every folded line still held, its minute over or not.
  void flush();

 private:
  ListenerServer& server_;
  RationedLines<AccessAudit::Entry> refusals_;
};

}  // namespace mox
