/*
 * Builds a command line and web addresses for a hub, and picks one finding out of a diagnostic
 * report. webBase() chooses the base address, and its result can be given to webURL(), which adds
 * the channel. JSON input that does not parse leads to the default address or to an empty result.
 */
#include "core/voice/vell_links.h"

#include "base/json_fields.h"
#include "base/shell_word.h"
#include "base/text/char_class.h"
#include "base/text/percent.h"

namespace mox::Vell {

const std::string_view publicWeb = "https://hub.vell.dev";

std::string decideLine(const Decision& decision, std::string_view choice, std::string_view channel) {
  std::string line = "vell decide --nonce ";
  // All three variable parts pass through shell_word before joining the line; a new argument needs
  // the same treatment.
  line += ovix::shell_word(decision.nonce);
  line += " --choice ";
  line += ovix::shell_word(choice);
  line += " --channel ";
  line += ovix::shell_word(channel);
  return line;
}

std::string webBase(const std::optional<std::string>& override,
                    const std::optional<std::string>& satelliteJSON) {
  if (override) {
    const std::string_view trimmed = ovix::text::trim(*override, ovix::text::Trim::white_space);
    // A blank override counts as none. Any other override wins without the https check that the
    // JSON value has to pass.
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (satelliteJSON) {
    if (const std::optional<nlohmann::json> doc = ovix::json::parse_object(*satelliteJSON)) {
      if (const std::string* hub = ovix::json::text_field(*doc, "hub_url")) {
        const std::optional<URL> url = URL::parse(*hub);
        // The address must parse, use https and have a host, or the default is used. The text is
        // returned as it was written.
        if (url && url->scheme == "https" && url->hasHost()) return *hub;
      }
    }
  }
  return std::string(publicWeb);
}

std::optional<URL> webURL(std::string_view base, const std::optional<std::string>& channel) {
  // One trailing slash is removed because the channel part starts with its own. `base` is a view
  // passed by value, so the caller's text is unchanged.
  if (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string text(base);
  if (channel) {
    text += "/#/c/";
    // The channel is encoded so that characters with a meaning in URLs do not change the address.
    text += ovix::text::percent_encode(*channel, ovix::text::PercentSet::url_path);
  }
  return URL::parse(text);
}

std::optional<DoctorFix> doctorFix(std::string_view report) {
  const std::optional<nlohmann::json> doc = ovix::json::parse_object(report);
  if (!doc) return std::nullopt;
  const nlohmann::json* checks = ovix::json::array_field(*doc, "checks");
  if (checks == nullptr || !ovix::json::is_list_of_objects(*checks)) return std::nullopt;
  for (const nlohmann::json& check : *checks) {
    const std::string* severity = ovix::json::text_field(check, "severity");
    // A check without a text severity is skipped just like one marked "ok". The first remaining
    // check in report order is returned, and later ones are not read.
    if (severity == nullptr || *severity == "ok") continue;
    const std::string* code = ovix::json::text_field(check, "code");
    const std::string* detail = ovix::json::text_field(check, "detail");
    DoctorFix out;
    // With code "E1" and detail "disk full" this gives "E1: disk full"; with both missing it gives
    // "CHECK: ".
    out.detail = (code ? *code : std::string("CHECK")) + ": " + (detail ? *detail : std::string());
    if (const std::string* fix = ovix::json::text_field(check, "fix")) out.fix = *fix;
    return out;
  }
  return std::nullopt;
}

}  // namespace mox::Vell
