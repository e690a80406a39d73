// The one line the desk shows about what is on the pasteboard, so the user knows what a paste
// will insert: where it came from, what kind it is, how old it is, a quoted preview of its first
// line, and whether it becomes a document. Parts are joined with " · ":
//   CLIP · THIS MAC · 3 LINES · JUST NOW · “first line of the paste”
//   CLIP · REMOTE · IMAGE · 12M AGO · ⌘V → [image: …]
//   CLIP · THIS MAC · EXAMPLE.COM · 40 LINES · 2H AGO · ⌘V → DOCUMENT · “# Heading”
// Content flagged as concealed, or whose first line looks like a secret (SecretSniff's shapes or
// a random-looking credential), is never shown: "CONCEALED" stands in its place.
//
// The caller reads the pasteboard (its text, type identifiers, the source page's address) and
// remembers when it last changed; times are seconds on the caller's clock. Characters are
// grapheme clusters, lines the pieces between line feeds. The preview is well-formed UTF-8 (an
// ill-formed byte shows as U+FFFD). A paste of any size costs a pass over its bytes. Pure; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox {

struct ClipVibe {
  std::string line;
  // Stale: older than staleAfter, or of no known age (there before the workspace started).
  bool suspect = false;

  static constexpr double staleAfter = 600;
  static constexpr std::string_view remoteType = "com.apple.is-remote-clipboard";
  static constexpr std::string_view chromeSourceType = "org.chromium.source-url";
  static const std::vector<std::string_view>& imageTypes();

  // `text`: the plain text, nothing when there is none; `types`: the type identifiers on the
  // pasteboard; `sourceURL`: the text under chromeSourceType, if any; `changedAt`: when the
  // caller saw the pasteboard change, nothing when it has not since the workspace started.
  // An age that is not a finite number counts as unknown.
  static ClipVibe read(std::optional<std::string_view> text, const std::vector<std::string>& types,
                       std::optional<std::string_view> sourceURL, std::optional<double> changedAt,
                       double now);

  bool operator==(const ClipVibe&) const = default;
};

}  // namespace mox
