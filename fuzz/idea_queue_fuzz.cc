// An idea queue file as a person may have edited it: any bytes read as a document, and the
// document written once reads back to itself. The first line of the input is also added as a
// new idea, which must survive the round trip under its number, and its slug must make a spec
// path the library trusts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/activity/idea_files.h"
#include "core/activity/ideas.h"
#include "base/text/char_class.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mox::Ideas;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Doc doc = parse(text);
  const std::string once = render(doc);
  if (render(parse(once)) != once) __builtin_trap();

  const std::string_view first = text.substr(0, text.find('\n'));
  const std::int64_t id = doc.add(first, "2025-03-01T10:05:09Z");
  doc.assignMissingIDs();
  doc.renumberDuplicates();
  (void)doc.set(id, Status::done);
  const Doc back = parse(render(doc));
  const std::optional<Idea> added = doc.idea(id);
  if (!added) __builtin_trap();
  const bool blank =
      ovix::text::trim(added->text, ovix::text::Trim::white_space).empty();
  if (!blank) {
    const std::optional<Idea> again = back.idea(id);
    if (!again || again->status != Status::done || again->ts != added->ts) __builtin_trap();
  }

  const std::string slug = slugify(first);
  if (slug.size() > 50 || slug.starts_with('-') || slug.ends_with('-') ||
      slug.find("--") != std::string::npos) {
    __builtin_trap();
  }
  if (!isOwnSpecPath(specPath(id, first))) __builtin_trap();
  (void)date(first);
  (void)age(first, 1740823509);
  return 0;
}
