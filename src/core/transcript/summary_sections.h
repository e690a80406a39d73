// The written summary that an agent tool leaves when it compacts a long session, cut into its
// sections and projected onto the sections a follower needs first: the parts of the orientation
// view (TranscriptOrient) that read the summary text. All counts here are counts of Unicode code
// points, not of user-perceived characters.
//
// Headings are recognised in two forms:
//   numbered  "<digits>. <title>:" with nothing but white space after the colon
//   markdown  "#".."####" then white space then the heading text; "## 3. Title" takes "Title"
//             (form markdown), any other heading text is the title itself (form freeform)
// A title is 2 to 80 code points; a shorter one takes in white space before it. Lines inside
// ``` fences and <system-reminder> blocks are never headings; the text ends at a line that
// begins "If you need specific details". Lines before the first heading are dropped.
//
// Known sections, in order (the first whose key is a prefix of the normalised title wins), with
// the most code points of body text each carries:
//   what this work is for 1500, primary request 2000, errors 1500, problem solving 1500,
//   pending tasks 1500, current work 2000, optional next step 1000, next step 1000,
//   key technical concepts 600, all user messages 1500, user requests 1500.
// A section whose normalised title begins "files and code" gives the paths it names instead.
// As with digest prose, only the first TranscriptDigest::scanLimit code points of a body are
// redacted (or searched for paths); a longer body still reports its full length in `cut`.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace mox::TranscriptOrient {

enum class Form { numbered, markdown, freeform };
std::string_view formName(Form form);

struct Section {
  std::string title;  // as written
  Form form = Form::freeform;
  std::vector<std::string> body;
  friend bool operator==(const Section&, const Section&) = default;
};

std::vector<Section> sections(std::string_view text);

std::optional<std::string> numbered(std::string_view line);
std::optional<std::pair<std::string, bool>> marked(std::string_view line);

// Lower-cased, cut before the first "(", trimmed.
std::string normalise(std::string_view title);
// White space and line breaks off both ends / off the start.
std::string trim(std::string_view text);
std::string trimStart(std::string_view text);

// The body with each ``` block replaced by the line "[code omitted]" (an unclosed block takes
// the rest), joined with "\n" and trimmed.
std::string unfence(const std::vector<std::string>& lines);

// The first 40 distinct path-like tokens (letters, numbers and "_.~/-", trailing dots dropped,
// holding a "/"), home shortened, leaving out any token in which redaction finds a secret.
std::vector<std::string> paths(std::string_view text, std::string_view home);

// The first `n` code points.
std::string prefix(std::string_view text, std::size_t n);

// A section projected: a section frame {op: "orient", section, title, text, cut?, scrubbed?} or
// the paths frame {op: "orient", section: "files and code", paths}; or, when no known section
// matches, no frame and the section's shown title (trimmed, home shortened, redacted) with the
// redactions made in it.
struct Out {
  std::optional<nlohmann::json> frame;
  std::string title;
  std::int64_t scrubbed = 0;
};
Out project(const Section& section, std::string_view home);

}  // namespace mox::TranscriptOrient
