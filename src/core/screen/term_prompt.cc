/*
 * Builds one JSON record from a pane's screen text and a state word. The common members are filled
 * first, then the first reader that finds something adds its own members and returns: the
 * permission prompt, then the picker, then "none". Both readers and the tail share one set of
 * rows, and key bytes pass through hex.
 */
#include "core/screen/term_prompt.h"

#include "base/hex.h"
#include "core/screen/screen_picker.h"
#include "core/screen/session_controls.h"

namespace mox::TermPrompt {

using Json = nlohmann::json;

nlohmann::json read(std::string_view screen, std::string_view state) {
  // Declared before the view, which may point into it, so that it outlives every use of `st`.
  std::string stateStorage;
  const std::string_view st = ScreenText::wellFormed(state, stateStorage);

  Json record = Json::object();
  record["schema"] = schema;
  record["state"] = st;
  const auto mode = SessionControls::mode(screen);
  record["mode"] = mode ? Json(*mode) : Json(nullptr);
  // Split once (and made well-formed once) for every reader below.
  const ScreenText::Rows rows = ScreenText::lines(screen);
  record["tail"] = ScreenPicker::tail(rows, 10);

  // A waiting pane without a permission prompt falls through to the picker below.
  if (st == "waiting") {
    if (const auto p = SessionControls::permission(rows)) {
      record["kind"] = "permission";
      record["question"] = p->question;
      record["reason"] = p->reason;
      Json options = Json::array();
      // Answer 0 gets byte 0x31, the digit 1, written "31"; answer 8 gets "39". One more would be
      // 0x3A, a colon, hence the limit of nine.
      for (std::size_t i = 0; i < p->options.size(); ++i) {
        // The digit keys answer the first nine; later answers have no key of their own.
        const Json keys = i < 9 ? Json(hex({static_cast<std::uint8_t>(0x31 + i)})) : Json(nullptr);
        options.push_back({{"label", p->options[i]}, {"keys", keys}});
      }
      record["options"] = std::move(options);
      return record;
    }
  }

  if (const auto picker = ScreenPicker::parse(rows)) {
    record["kind"] = "picker";
    record["question"] = picker->title;
    record["cursor"] = picker->cursor;
    record["escape"] = picker->escape ? Json(*picker->escape) : Json(nullptr);
    Json options = Json::array();
    for (std::size_t i = 0; i < picker->options.size(); ++i) {
      const ScreenPicker::Option& o = picker->options[i];
      Json option = {{"label", o.label}};
      // Tests whether there is a check box, not whether it is ticked: an unticked one also lands
      // here.
      if (o.checked) {
        option["checked"] = *o.checked;
        option["keys"] = nullptr;
      } else {
        option["checked"] = nullptr;
        option["keys"] = hex(ScreenPicker::keys(picker->cursor, picker->lines[i]));
      }
      options.push_back(std::move(option));
    }
    record["options"] = std::move(options);
    return record;
  }

  record["kind"] = "none";
  return record;
}

std::string hex(const KeyBytes& bytes) {
  return ovix::hex_lower(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace mox::TermPrompt
