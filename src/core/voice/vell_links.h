// Small services around the messaging tool for the front end that shows its radar: the command
// line that takes a pending decision, the web address of the hub (and of one channel in it), and
// the first failed check of the tool's doctor report with its suggested fix.
//
// Pure functions of their arguments: the caller reads files, runs the tool and opens the links.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/url.h"
#include "core/voice/vell_radar.h"

namespace mox::Vell {

// The web address of the public hub, used when neither an override nor a satellite document
// names another.
extern const std::string_view publicWeb;

// "vell decide --nonce <nonce> --choice <choice> --channel <channel>", each value written as one
// POSIX shell word, so that the shell hands the tool exactly these values whatever they hold.
std::string decideLine(const Decision& decision, std::string_view choice, std::string_view channel);

// The hub's web address: the override trimmed of spaces and tabs when anything is left; else the
// satellite document's "hub_url" when it is an https address with a host; else `publicWeb`.
std::string webBase(const std::optional<std::string>& override,
                    const std::optional<std::string>& satelliteJSON);

// The base (less one trailing "/") as a URL, or with a channel the link to that channel's route
// ("/#/c/" and the name percent-encoded as a path); nothing when the text does not read as a URL.
std::optional<URL> webURL(std::string_view base, const std::optional<std::string>& channel);

struct DoctorFix {
  std::string detail;              // "<code>: <detail>"
  std::optional<std::string> fix;  // the check's suggested fix, when it gives one
  bool operator==(const DoctorFix&) const = default;
};

// The first failed check of a doctor report ({"checks":[...]}, severity other than "ok"); nothing
// when every check passed or the report is not usable.
std::optional<DoctorFix> doctorFix(std::string_view report);

}  // namespace mox::Vell
