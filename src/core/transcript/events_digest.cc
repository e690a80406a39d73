/*
 * Turns a batch of event log lines into digest lines, in log order. Text deltas collect in one
 * open Run, and a line of another kind flushes it before adding its own output. Writer gathers the
 * lines and the total of redactions. The end of the batch decides whether a run still open is
 * emitted or left for the next batch by moving the cursor back to its start.
 */
#include "core/transcript/events_digest.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "base/json_fields.h"
#include "core/transcript/secret_scrub.h"
#include "core/transcript/transcript_digest.h"

namespace mox::EventsDigest {
namespace {

using Json = nlohmann::json;

// A run of joined deltas. It keeps the time of its first delta, and `first` is what lets digest
// look up the offset to return to.
struct Run {
  std::string text;
  std::string t;
  std::size_t first = 0;  // index of the run's first line in the batch
};

class Writer {
 public:
  explicit Writer(std::string_view home) : home_(home) {}

  void emit(const Json& object) {
    if (auto line = TranscriptDigest::write(object)) out_.lines.push_back(std::move(*line));
  }

  // Adds the line's redactions to the batch total only when proseLine gives a line.
  void prose(std::string_view who, std::string_view raw, const std::string& t) {
    if (auto line = TranscriptDigest::proseLine(t, who, raw, home_, scanLimit)) {
      out_.scrubbed += line->scrubbed;
      emit(line->object);
    }
  }

  // Clears the run after emitting it, so flushing again does nothing and no text goes out twice.
  void flush(std::optional<Run>& run) {
    if (!run) return;
    prose("assistant", run->text, run->t);
    run.reset();
  }

  void tool(const Json& event, const std::string& t) {
    const Json* call = ovix::json::object_field(event, "call");
    const std::string* name = call != nullptr ? ovix::json::text_field(*call, "name") : nullptr;
    const std::string* tier = ovix::json::text_field(event, "tier");
    // The label falls back from the call's name to the event's tier and then to "?"; an empty
    // string counts as missing.
    std::string_view shown = "?";
    if (name != nullptr && !name->empty()) {
      shown = *name;
    } else if (tier != nullptr && !tier->empty()) {
      shown = *tier;
    }
    const Json* args = call != nullptr ? ovix::json::object_field(*call, "args") : nullptr;
    // Redaction runs on the finished summary, the same text that is emitted, so it covers whatever
    // the summary took from the arguments.
    const SecretScrub::Scrubbed s = SecretScrub::scrub(
        TranscriptDigest::summary(shown, args != nullptr ? *args : Json::object(), home_));
    out_.scrubbed += s.count;
    Json line = {{"t", t}, {"tool", s.text}};
    if (s.count > 0) line["scrubbed"] = s.count;
    emit(line);
  }

  Digest& out() { return out_; }

 private:
  std::string_view home_;
  Digest out_;
};

}  // namespace

Digest digest(const std::vector<std::string>& lines, const std::vector<std::uint64_t>& starts,
              std::uint64_t next, bool full, std::string_view home) {
  Writer w(home);
  std::optional<Run> run;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::optional<Json> event = ovix::json::parse_object(lines[i]);
    const std::string* type = event ? ovix::json::text_field(*event, "type") : nullptr;
    // A line that cannot be read still closes the run, so deltas on either side of it are not
    // joined into one text.
    if (type == nullptr) {
      w.flush(run);
      continue;
    }
    const std::string* stamp = ovix::json::text_field(*event, "ts");
    const std::string t = stamp != nullptr ? TranscriptDigest::timeOfDay(*stamp) : "";

    if (*type == "assistant_text") {
      const std::string* delta = ovix::json::text_field(*event, "delta");
      // A delta event without text still opens a run. If the run stays empty, proseLine gives no
      // line for it.
      if (!run) run = Run{"", t, i};
      if (delta != nullptr) run->text += *delta;
      continue;
    }
    // Must come before the event's own line is written, or the assistant's text would appear after
    // the event that followed it.
    w.flush(run);
    if (*type == "user_message") {
      if (const std::string* content = ovix::json::text_field(*event, "content")) w.prose("user", *content, t);
    } else if (*type == "tool_call_proposed") {
      w.tool(*event, t);
    } else if (*type == "tool_result") {
      const Json* output = ovix::json::object_field(*event, "output");
      const std::string* content = output != nullptr ? ovix::json::text_field(*output, "content") : nullptr;
      // Only the size of the output is reported, not its content, so there is nothing here to
      // redact.
      w.emit({{"t", t},
              {"result", output != nullptr && ovix::json::is_true(*output, "is_error") ? "error" : "ok"},
              {"bytes", content != nullptr ? content->size() : 0}});
    } else if (*type == "permission_prompt") {
      const Json* pending = ovix::json::object_field(*event, "pending");
      const std::string* pending_kind = pending != nullptr ? ovix::json::text_field(*pending, "kind") : nullptr;
      const std::string* own_kind = ovix::json::text_field(*event, "kind");
      const bool question = (pending_kind != nullptr && *pending_kind == "question") ||
                            (own_kind != nullptr && *own_kind == "question");
      w.emit({{"t", t}, {"who", "asking"}, {"text", question ? "question" : "approval"}});
    } else if (*type == "error") {
      const std::string* message = ovix::json::text_field(*event, "message");
      const std::string* error = ovix::json::text_field(*event, "error");
      // An empty `message` does not hide a filled `error` field.
      if (message != nullptr && !message->empty()) {
        w.prose("error", *message, t);
      } else if (error != nullptr) {
        w.prose("error", *error, t);
      }
    }
  }

  Digest& out = w.out();
  out.next = next;
  if (run) {
    const bool can_hold = starts.size() >= lines.size() && run->text.size() < holdLimit &&
                          (run->first > 0 || !full);
    if (can_hold) {
      out.next = starts[run->first];
    } else {
      w.flush(run);
    }
  }
  // `out` is a reference, so without the move the whole digest would be copied.
  return std::move(out);
}

}  // namespace mox::EventsDigest
