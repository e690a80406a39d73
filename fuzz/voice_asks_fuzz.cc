// Spoken and typed asks, event lines and settings-tool answers as any bytes: routing, link
// reading, event reading, plans and choices never crash, and what they give keeps its promises.
// A route names only agents it was given and link indexes 1 to 3; a link target has valid ids and
// no negative start, and its watch address reads back to the same target; a level is at most 1.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/voice/ask_router.h"
#include "core/voice/brak_plan.h"
#include "core/voice/choice_resolver.h"
#include "core/voice/tv_link.h"
#include "core/voice/voice_stream.h"
#include "fuzz_check.h"

namespace {

void checkTarget(const std::optional<mox::TVLink::Target>& target) {
  if (!target) return;
  check(target->start >= 0);
  check(!target->video || mox::TVLink::isID(*target->video));
  check(!target->list || mox::TVLink::isList(*target->list));
  check(target->video || target->list);
  const auto url = target->watchURL();
  check(url.has_value());
  const auto again = mox::TVLink::parse(url->absolute, false);
  // A playlist page carries no start, so only the ids must come back for it.
  check(again && again->video == target->video && again->list == target->list);
  if (target->video) check(again->start == target->start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> agents{"Claude Code", "codex", "claude", "\u00C9lise"};

  const mox::AskRouter::Route route = mox::AskRouter::route(text, agents);
  if (route.kind == mox::AskRouter::Route::Kind::dispatch || (route.agent && route.kind == mox::AskRouter::Route::Kind::openLink)) {
    check(route.agent && std::find(agents.begin(), agents.end(), *route.agent) != agents.end());
  }
  if (route.kind == mox::AskRouter::Route::Kind::openLink) check(route.index >= 1 && route.index <= 3);
  if (route.kind == mox::AskRouter::Route::Kind::brak) check(route.text && !route.text->empty());

  checkTarget(mox::TVLink::parse(text, true));
  checkTarget(mox::TVLink::parse(text, false));
  check(mox::TVLink::seconds(text) >= 0);

  mox::VoiceStream stream;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t nl = std::min(text.find('\n', pos), text.size());
    if (const auto event = mox::VoiceStream::parse(text.substr(pos, nl - pos))) {
      if (event->kind == mox::VoiceStream::Event::Kind::level) check(event->level <= 1);
      stream.feed(*event);
    }
    pos = nl + 1;
  }
  for (const std::string& part : stream.parts) check(!part.empty());
  (void)stream.text();
  (void)mox::VoiceStream::contextLine({std::string(text)}, {"a"}, static_cast<std::int64_t>(size % 40));

  (void)mox::BrakPlan::plan(text, [](const std::string&) { return std::optional<nlohmann::json>(); });
  (void)mox::BrakPlan::summary(text);
  (void)mox::AskAgentReply::split(text);
  (void)mox::AskAgentPermit::brakRunRecord(text, std::nullopt);

  const std::vector<std::string> titles{"On", "Off", "Dark Blue"};
  if (const auto answer = mox::ChoiceResolver::resolve(text, {"true", "false", "x"}, titles)) {
    check(answer->kind == mox::ChoiceResolver::Answer::Kind::cancel ||
          (answer->index >= 0 && answer->index < static_cast<std::int64_t>(titles.size())));
  }
  return 0;
}
