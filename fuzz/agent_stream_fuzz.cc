// Arbitrary transcript rows through the library's views of an agent's work: the display items,
// the feed and its pending call, the session summary, the context gauge of the transcript's
// end and a sub-agent's run and hand-back. The bytes are read once as a transcript of their own,
// and once placed in every kind of row and block those views read, so that each rule sees them.
// None may crash, and what they give must hold: no more items than the limit, texts that are
// UTF-8, previews of at most a few lines, edit summaries that add up.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "core/transcript/agent_feed.h"
#include "core/transcript/agent_stream_items.h"
#include "core/transcript/context_gauge.h"
#include "core/transcript/subagents.h"
#include "follow_fuzz_support.h"

using follow_fuzz::check;
using Json = nlohmann::json;

namespace {

void check_text(const std::string& text) { check(ovix::utf8::is_valid(text)); }

void check_items(const std::vector<mox::AgentStream::Item>& items, std::size_t limit) {
  check(items.size() <= limit);
  for (const auto& item : items) {
    // A tool call keeps the id its block gives, even "", so only the items made from rows and
    // blocks are known to have one.
    if (item.kind != mox::AgentStream::Kind::tool && item.kind != mox::AgentStream::Kind::ask) check(!item.id.empty());
    check_text(item.text);
    if (item.detail) {
      check_text(*item.detail);
      check(static_cast<std::size_t>(std::count(item.detail->begin(), item.detail->end(), '\n')) <=
                mox::AgentStream::detailLines || item.kind == mox::AgentStream::Kind::cmd);
    }
    if (item.change) {
      check(item.change->plus >= 0 && item.change->minus >= 0);
      if (item.change->wholeFile) check(item.change->lines.size() <= mox::CodeChange::wholeFileLines);
    }
    // Only an edit summary carries merged changes (a tool may be named "EDITS" too), and it
    // carries at least two edits' worth: one path or more.
    if (!item.changes.empty()) {
      check(item.tag == "EDITS" && item.id.starts_with("edits-") && item.kind == mox::AgentStream::Kind::tool);
      std::int64_t plus = 0;
      for (const auto& c : item.changes) plus += c.plus;
      check(item.text.find("  +" + std::to_string(plus) + " ") != std::string::npos);
    }
  }
}

void views(const std::string& jsonl) {
  check_items(mox::AgentStream::items(jsonl, 1000), 1000);
  check_items(mox::AgentStream::items(jsonl, 3), 3);
  const auto feed = mox::AgentFeed::entries(jsonl, 20);
  check(feed.entries.size() <= 20);
  for (const auto& e : feed.entries) check_text(e.text);
  (void)mox::AgentFeed::pending(jsonl);
  (void)mox::AgentStream::meta(jsonl);
  // A folder that does not exist: status files are not the subject here.
  if (auto gauge = mox::ContextGauge::fromTranscriptTail(jsonl, "/nonexistent/mox-fuzz-ctx")) {
    check(gauge->used >= 1 && gauge->fraction() >= 0 && gauge->fraction() <= 1);
  }
  const auto run = mox::Subagents::run(mox::Subagents::Meta{"fuzz"}, jsonl);
  check_text(mox::Subagents::branchLine(run));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  views(input);
  if (auto h = mox::Subagents::handback(input)) {
    for (const auto& p : h->paths) check(p.starts_with("/"));
  }

  // The rows below hold the text a dozen times; a short one keeps each run quick.
  const std::string text = follow_fuzz::text_of(ovix::utf8::take_chars(input, 1024));
  const std::string half(ovix::utf8::take_chars(text, ovix::utf8::count_chars(text) / 2));
  const std::string stamp = "2025-06-01T10:20:30.123Z";
  const Json question = {{"questions", Json::array({{{"question", text}, {"options", Json::array({{{"label", half}}})}}})}};
  const Json rows[] = {
      {{"type", "user"}, {"timestamp", stamp}, {"message", {{"content", text}}}},
      {{"type", "user"}, {"message", {{"content", "<command-name>" + text + "</command-name>"}}}},
      {{"type", "user"}, {"message", {{"content", "<local-command-stdout>" + text + "</local-command-stdout>"}}}},
      {{"type", "assistant"},
       {"timestamp", half},
       {"message",
        {{"model", text},
         {"usage", {{"input_tokens", static_cast<double>(size) * 1e15}}},
         {"content",
          {{{"type", "text"}, {"text", text}},
           {{"type", "tool_use"}, {"id", "e1"}, {"name", "Edit"}, {"input", {{"file_path", half}, {"old_string", text}, {"new_string", half}}}},
           {{"type", "tool_use"}, {"id", "e2"}, {"name", "Write"}, {"input", {{"file_path", half}, {"content", text}}}},
           {{"type", "tool_use"}, {"id", "e3"}, {"name", "MultiEdit"},
            {"input", {{"file_path", text}, {"edits", Json::array({{{"old_string", half}, {"new_string", text}}})}}}},
           {{"type", "tool_use"}, {"id", half}, {"name", text}, {"input", {{"command", text}, {"url", half}, {"file_path", text}}}},
           {{"type", "tool_use"}, {"id", "q"}, {"name", "AskUserQuestion"}, {"input", question}}}}}}},
      {{"type", "user"},
       {"message",
        {{"content",
          {{{"type", "image"}, {"source", {{"type", "base64"}, {"data", half}}}},
           {{"type", "text"}, {"text", "<agent-message from=\"" + half + "\">[Subagent hand-back]The report follows:" + text + "</agent-message>"}},
           {{"type", "tool_result"}, {"tool_use_id", half}, {"content", text}, {"is_error", size % 2 == 0}},
           {{"type", "tool_result"}, {"tool_use_id", "q"}, {"content", Json::array({{{"text", "\"" + text + "\"=\"" + half + "\""}}})}}}}}}},
      {{"type", "attachment"}, {"attachment", {{"type", "queued_command"}, {"prompt", text}}}},
      {{"type", "ai-title"}, {"aiTitle", text}},
  };
  std::string jsonl;
  for (const Json& row : rows) jsonl += row.dump() + "\n";
  views(jsonl);
  return 0;
}
