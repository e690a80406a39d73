/*
 * Turns the TOML text of the tab order into a Config and back, holding no state between calls.
 * parse takes the sort, the order and the groups from the reader's table and passes key lists
 * through keys_of and clean, while render builds the text by hand with toml_quoted and list. Both
 * directions ask writable, which tries a text on the reader itself, so reading and writing drop
 * the same names.
 */
#include "core/project/tab_order.h"

#include <set>
#include <variant>

#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "core/common/toml.h"
#include "core/common/user_folders.h"

namespace mox::TabOrder {
namespace {

using ovix::text::Trim;

// Has no line feed at its end; render supplies it in front of "sort".
constexpr std::string_view kHeader =
    "# WINDROVE's tab order on this Mac (Mox writes it; editing is fine). Keyed by project "
    "folder.";

// Copies every byte but these four raw, so list and render ask writable before they quote a key or
// a group name.
std::string toml_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

// Whether a name comes back unchanged from the file. A line feed and a tab have escapes the reader
// decodes; any other control character (C0, DEL, C1) would be written raw and does not. The
// reader also takes a quote or an escape followed by a combining mark as one character, so a
// name that begins with a mark cannot be written either: the name is tried on the reader itself.
bool writable(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return false;
    // In UTF-8 these controls are the byte C2 followed by 80 to 9F. Both bytes are tested because
    // C2 also starts printable characters, such as C2 B7, the middle dot.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      return false;  // U+0080 to U+009F
    }
  }
  // The text is tried as the single element of an array, the form list writes. A refusal, a split
  // into several strings or a changed text all fail the comparison at the end.
  const TOML::Result back = TOML::parse("v = [" + toml_quoted(text) + "]\n");
  const TOMLTable* root = std::get_if<TOMLTable>(&back);
  if (root == nullptr) return false;
  const auto it = root->find("v");
  if (it == root->end()) return false;
  const auto strings = it->second.strArray();
  return strings && strings->size() == 1 && (*strings)[0] == text;
}

std::string list(const std::vector<std::string>& keys) {
  std::string out = "[";
  bool first = true;
  for (const std::string& key : keys) {
    // The skip comes before the comma, and `first` is cleared only by a key that was written, so a
    // dropped key leaves no stray separator. With no writable key the result is "[]".
    if (!writable(key)) continue;
    if (!first) out += ", ";
    out += toml_quoted(key);
    first = false;
  }
  out += "]";
  return out;
}

std::vector<std::string> keys_of(const TOMLTable& table, const std::string& name) {
  const auto it = table.find(name);
  if (it == table.end()) return {};
  auto strings = it->second.strArray();
  if (!strings) return {};
  return clean(*strings);
}

}  // namespace

std::string_view rawValue(Sort sort) {
  switch (sort) {
    case Sort::manual: return "manual";
    case Sort::az: return "az";
    case Sort::needs: return "needs";
    case Sort::activity: return "activity";
  }
  return "manual";
}

std::string_view title(Sort sort) {
  switch (sort) {
    case Sort::manual: return "MANUAL \u00B7 your drag order";
    case Sort::az: return "A\u2013Z";
    case Sort::needs: return "NEEDS YOU FIRST";
    case Sort::activity: return "BY ACTIVITY \u00B7 last turn first";
  }
  return "";
}

bool live(Sort sort) { return sort == Sort::needs || sort == Sort::activity; }

// Compares against rawValue, so the words are spelled in one place; a new sort must also be in
// allCases to be read back.
std::optional<Sort> sortFromRaw(std::string_view raw) {
  for (const Sort sort : allCases) {
    if (rawValue(sort) == raw) return sort;
  }
  return std::nullopt;
}

std::optional<std::size_t> Config::groupIndex(std::string_view project) const {
  for (std::size_t i = 0; i < groups.size(); ++i) {
    for (const std::string& key : groups[i].projects) {
      if (key == project) return i;
    }
  }
  return std::nullopt;
}

const Group* Config::group(std::string_view project) const {
  const auto i = groupIndex(project);
  return i ? &groups[*i] : nullptr;
}

std::vector<std::string> clean(const std::vector<std::string>& keys) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const std::string& raw : keys) {
    // Normalizing comes before the tests, so " API" and "api" count as repeats and writable sees
    // the text that would be stored.
    std::string key = ovix::text::to_lower(ovix::text::trim(raw, Trim::white_space));
    if (key.empty() || !writable(key) || seen.count(key) != 0) continue;
    // The set takes its copy before the key is moved from.
    seen.insert(key);
    out.push_back(std::move(key));
  }
  return out;
}

Config parse(std::string_view text) {
  Config config;
  const TOML::Result read = TOML::parse(text);
  const TOMLTable* root = std::get_if<TOMLTable>(&read);
  if (root == nullptr) return config;

  if (const auto it = root->find("sort"); it != root->end()) {
    if (const auto word = it->second.str()) {
      if (const auto sort = sortFromRaw(*word)) config.sort = *sort;
    }
  }
  config.order = keys_of(*root, "order");

  const auto groups = root->find("groups");
  // The sort and the order are already stored, so a missing or mistyped group list costs only the
  // groups.
  if (groups == root->end() || groups->second.arr() == nullptr) return config;
  // Holds the keys of accepted groups only. After ["api", "web"], a group listing ["web", "cli"]
  // keeps just "cli", and one listing only "api" ends up empty and is skipped, leaving its name
  // free for a later group.
  std::set<std::string, std::less<>> claimed;
  for (const TOMLValue& element : *groups->second.arr()) {
    const TOMLTable* table = element.tbl();
    if (table == nullptr) continue;
    const auto name_value = table->find("name");
    if (name_value == table->end()) continue;
    const auto raw_name = name_value->second.str();
    if (!raw_name) continue;
    // Unlike keys, a group name keeps its case, so "Tools" and "tools" are two groups.
    const std::string name(ovix::text::trim(*raw_name, Trim::white_space));
    if (name.empty() || !writable(name)) continue;
    bool taken = false;
    for (const Group& accepted : config.groups) taken = taken || accepted.name == name;
    if (taken) continue;

    Group group;
    group.name = name;
    for (std::string& key : keys_of(*table, "projects")) {
      if (claimed.count(key) == 0) group.projects.push_back(std::move(key));
    }
    if (group.projects.empty()) continue;
    if (const auto folded = table->find("folded"); folded != table->end()) {
      group.folded = folded->second.boolean().value_or(false);
    }
    // Must run before the move below, which takes the project list out of `group`.
    claimed.insert(group.projects.begin(), group.projects.end());
    config.groups.push_back(std::move(group));
  }
  return config;
}

std::string render(const Config& config) {
  std::string out;
  out += kHeader;
  out += "\nsort = ";
  out += toml_quoted(rawValue(config.sort));
  out += "            # manual | az | needs | activity\n";
  // The top-level keys have to precede the first [[groups]] header, since TOML assigns any key
  // after a header to that table.
  out += "order = " + list(config.order) + "\n";
  for (const Group& group : config.groups) {
    if (!writable(group.name)) continue;
    out += "\n[[groups]]\nname = " + toml_quoted(group.name) + "\n";
    out += "projects = " + list(group.projects) + "\n";
    out += group.folded ? "folded = true\n" : "folded = false\n";
  }
  return out;
}

std::string defaultPath(std::string_view home) {
  return std::string(home) + "/.config/mox/windrove-tabs.toml";
}

std::string defaultPath() { return defaultPath(home_folder()); }

}  // namespace mox::TabOrder
