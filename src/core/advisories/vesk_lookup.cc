/*
 * Screens a typed id and turns one lookup run into something to show. lookupQuery passes on only a
 * well-formed id; lookupAnswer takes the exit status and the printed bytes. It settles a refused
 * id first, then insists on a readable document with the right schema, and only then lets the
 * status choose head and tone. Findings become rows only on status 0.
 */
#include "core/advisories/vesk_lookup.h"

#include <algorithm>

#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "core/advisories/vesk_typed.h"

namespace mox::Vesk {
namespace {

// Plain ranges keep the test independent of the locale and reject the bytes of non-ASCII letters,
// which may be negative as char.
bool id_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool id_char(char c) { return id_start(c) || c == '.' || c == '_' || c == ':' || c == '-'; }

std::optional<std::string> not_read_note(const Lookup& doc) {
  if (!doc.not_read || doc.not_read->empty()) return std::nullopt;
  std::string note = "not read: ";
  for (std::size_t i = 0; i < doc.not_read->size(); ++i) {
    if (i > 0) note += " \u00B7 ";
    note += (*doc.not_read)[i];
  }
  return note;
}

Row inferred_row(const Finding& f) {
  Row row;
  row.state = "INFERRED";
  if (f.severity) row.severity = ovix::text::to_upper(*f.severity);
  row.title = f.installed ? f.name + " " + *f.installed : f.name;
  row.detail = f.summary ? f.cve + " \u00B7 " + *f.summary : f.cve;
  if (f.inferred_because) {
    std::string because = *f.inferred_because;
    // A reason such as version_only is shown as "inferred: version only"; without a reason the
    // basis stays absent.
    std::replace(because.begin(), because.end(), '_', ' ');
    row.basis = "inferred: " + because;
  }
  row.check = f.check;
  return row;
}

}  // namespace

std::optional<Lookup::Kernel> Lookup::Kernel::read(const Json& v) {
  Kernel k;
  if (!v.is_object() || !typed::boolean(v, "applies", k.applies) ||
      !typed::boolean(v, "critical", k.critical)) {
    return std::nullopt;
  }
  return k;
}

std::optional<Lookup> Lookup::read(const Json& v) {
  using namespace typed;
  Lookup l;
  // The schema must be present here, but its value is compared in lookupAnswer.
  if (!v.is_object() || !required_text(v, "schema", l.schema) || !text(v, "id", l.id) ||
      !boolean(v, "known", l.known) || !list(v, "findings", l.findings, Finding::read) ||
      !record(v, "kernel", l.kernel, Kernel::read) || !texts(v, "not_read", l.not_read)) {
    return std::nullopt;
  }
  return l;
}

std::optional<std::string> lookupQuery(std::string_view text) {
  const std::string_view t =
      ovix::text::trim(text, ovix::text::Trim::white_space_and_line_ends);
  // Emptiness is tested before front(), which needs a character. A leading hyphen is refused, so
  // an id cannot look like an option in the command built from it; an inner space is refused as
  // well.
  if (t.empty() || !id_start(t.front()) || !std::all_of(t.begin(), t.end(), id_char)) {
    return std::nullopt;
  }
  return std::string(t);
}

LookupAnswer lookupAnswer(std::string_view query, std::int32_t exit, std::string_view data,
                          std::string_view binary) {
  using Tone = LookupAnswer::Tone;
  LookupAnswer answer;
  // Tested before the bytes are looked at, so a refusal needs no document, and check stays absent.
  if (exit == 64) {
    answer.head = "NOT AN ADVISORY ID";
    answer.notes.push_back("vesk takes a CVE, GHSA or OSV id: " + std::string(query));
    return answer;
  }
  answer.check = std::string(binary) + " lookup " + std::string(query) + " --json";
  std::optional<Lookup> doc;
  if (const std::optional<Json> json = typed::document(data)) doc = Lookup::read(*json);
  // This comes before the remaining statuses: exit 2 with unreadable output ends as not
  // determined, never as a clear answer.
  if (!doc || doc->schema != lookupSchema) {
    answer.head = "NOT DETERMINED";
    answer.notes.push_back("vesk's answer (exit " + std::to_string(exit) +
                           ") is not vesk.lookup/1");
    return answer;
  }
  const std::optional<std::string> not_read = not_read_note(*doc);
  if (exit == 3) {
    answer.head = "NOT KNOWN YET \u00B7 REFRESH PENDING";
    answer.notes.push_back("vesk has no answer for this id yet. That is not a clear.");
  } else if (exit == 2) {
    answer.head = "DOES NOT AFFECT THIS MAC";
    answer.tone = Tone::clear;
  } else if (exit != 0) {
    answer.head = "NOT DETERMINED";
    answer.notes.push_back("vesk exited " + std::to_string(exit));
  } else {
    // A named empty list lets the reference below bind to either side without copying the
    // findings.
    static const std::vector<Finding> none;
    const std::vector<Finding>& findings = doc->findings ? *doc->findings : none;
    answer.rows = measuredRows(findings, Fixes{});
    bool any_measured = false;
    for (const Finding& f : findings) {
      if (f.measured()) {
        any_measured = true;
      } else {
        answer.rows.push_back(inferred_row(f));
      }
    }
    // An absent applies counts as false. With a single inferred finding, a true value here turns
    // the head from MAY AFFECT into AFFECTS.
    const bool kernel_applies = doc->kernel && doc->kernel->applies == true;
    if (kernel_applies) {
      answer.notes.push_back(doc->kernel->critical == true
                                 ? "the running kernel: applies, critical"
                                 : "the running kernel: applies");
    }
    // Without a measured finding, inferred ones only say "may"; an answer of 0 with nothing
    // else to go on still reads as affecting this machine, as the tool's status says.
    if (!any_measured && !findings.empty() && !kernel_applies) {
      answer.head = "MAY AFFECT THIS MAC";
      answer.tone = Tone::inferred;
    } else {
      answer.head = "AFFECTS THIS MAC";
      answer.tone = Tone::affects;
    }
  }
  // Added last for each status that gets this far, so even a clear answer shows what was not read.
  if (not_read) answer.notes.push_back(*not_read);
  return answer;
}

}  // namespace mox::Vesk
