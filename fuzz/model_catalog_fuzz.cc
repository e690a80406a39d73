// Feeds arbitrary bytes to the readers of model catalogs: as the sorl catalog file (read for grok
// and for sorl), and as lines of `codex app-server` output looked at by a codex lane that pages
// its model list. Nothing may crash, and what comes out must hold: a catalog has models, grok's
// come from "xai" alone, every entry is found by its own id and provider, the document is JSON,
// and a codex lane only ever waits for a page id it asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json_strict.h"
#include "base/json_writer.h"
#include "hold/lanes/codex_session.h"
#include "hold/lanes/model_catalog.h"
#include "fuzz_check.h"

namespace {

void catalog(ovix::Vendor vendor, std::string_view text) {
  using namespace ovix;
  Result<ModelList> list = sorl_catalog_from_text(vendor, "/c.json", text);
  if (!list.ok()) {
    check(!list.error().message.empty());
    return;
  }
  check(!list->models.empty());
  for (const ModelEntry& entry : list->models) {
    check(entry.provider.has_value());
    if (vendor == Vendor::Grok) check(entry.provider == "xai");
    const std::vector<const ModelEntry*> found = find_model_matches(*list, entry.id, entry.provider);
    check(!found.empty());
    if (entry.efforts && !entry.efforts->empty()) {
      check(check_effort_supported(entry, entry.efforts->front()).ok());
    }
  }
  const std::optional<std::string> doc = json::write(models_list_doc(*list));
  // Catalog texts were read as JSON, so every text in the document is UTF-8.
  check(doc.has_value());
}

void codex_lines(std::string_view text) {
  using namespace ovix;
  AgentLane lane = lane_new(Vendor::Codex, "/work", {}, "/s/f.agent.log",
                            [] { return WallTime{1700000000, 0}; }, 42);
  lane.awaited_page = kFirstPageId;
  std::vector<nlohmann::json> notes;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    const std::optional<nlohmann::json> value = json::parse_last_wins(line);
    if (!value) continue;
    codex_look_at_line(lane, *value, notes);
    if (lane.awaited_page) check(*lane.awaited_page >= kFirstPageId && *lane.awaited_page <= kLastLanePageId);
    if (lane.model_list) check(!lane.model_list->models.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  catalog(ovix::Vendor::Sorl, text);
  catalog(ovix::Vendor::Grok, text);
  codex_lines(text);
  return 0;
}
