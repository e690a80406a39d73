// Pastes and the secret check on arbitrary bytes. matchesShape gives exactly what ICU's search
// with the shapes as written gives (for short texts); a paste document's title and slug are
// UTF-8 and never carry a first line that looks secret; the pasteboard line is UTF-8 and never
// quotes a first line that looks secret.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text/regex.h"
#include "base/utf8.h"
#include "core/desk/clip_vibe.h"
#include "core/text/paste_document.h"
#include "core/text/secret_sniff.h"
#include "fuzz_check.h"

namespace {

bool reference_shape(const std::string& text) {
  static const std::vector<ovix::text::Regex> compiled = [] {
    std::vector<ovix::text::Regex> out;
    for (std::string_view p : mox::SecretSniff::shapes()) out.push_back(ovix::text::Regex::fixed(p));
    return out;
  }();
  for (const auto& r : compiled) {
    if (r.contains(text)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool shape = mox::SecretSniff::matchesShape(text);
  if (size <= 2048) check(shape == reference_shape(text));
  mox::SecretSniff::chatLooksSecret(text);

  const mox::PasteDocument doc = mox::PasteDocument::make(text);
  check(ovix::utf8::is_valid(doc.title) && ovix::utf8::is_valid(doc.slug));
  check(!doc.slug.empty() && doc.lines >= 1);
  mox::PasteDocument::isDocument(text);
  const mox::ClipVibe vibe =
      mox::ClipVibe::read(text, {}, std::string_view(text).substr(0, size / 3), 0.0, 100.0);
  check(ovix::utf8::is_valid(vibe.line));

  // A secret on the first line reaches neither a title, a file name nor the pasteboard line.
  static const std::string secrets[] = {"ghp_abcdefghij0123456789", "Ab3De5Gh7Jk9Mn2P",
                                        "API_KEY=hunter2hunter2", "-----BEGIN RSA PRIVATE KEY-----"};
  const std::string& secret = secrets[size % 4];
  const std::string planted = secret + "\n" + text;
  const mox::PasteDocument hidden = mox::PasteDocument::make(planted);
  check(hidden.title == "PASTE" && hidden.slug == "paste");
  const mox::ClipVibe line = mox::ClipVibe::read(planted, {}, std::nullopt, 0.0, 100.0);
  check(line.line.find(secret) == std::string::npos && line.line.ends_with("CONCEALED"));
  return 0;
}
