// A holder's status as another machine reports it, and the names and states shown beside it:
// any bytes give a state, a pill, a machine label and filtered sections without a crash, and
// the sections never hold more rows than they were given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_fields.h"
#include "core/sessions/session_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace SessionList = mox::SessionList;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const auto holder = ovix::json::parse_object(bytes);
  const nlohmann::json object = holder ? *holder : nlohmann::json::object();
  const std::string state = SessionList::remoteState(object, std::nullopt);
  (void)SessionList::remoteState(object, std::string(bytes));
  (void)SessionList::remoteListWord(bytes);

  // The bytes cut in three: a host, a name and a find text.
  const std::size_t third = size / 3;
  const std::string_view host = bytes.substr(0, third);
  const std::string_view name = bytes.substr(third, third);
  const std::string_view find = bytes.substr(2 * third);
  const std::vector<SessionList::Machine> machines = {
      {"here", SessionList::machineLabel(host), SessionList::Ok{},
       {SessionList::Entry(SessionList::remoteKey(host, name), std::string(name), "agent",
                           std::string(find), state, false),
        SessionList::Entry("b", std::string(find), std::string(host), "", bytes, true)}},
      {"there", std::string(name), SessionList::Unreachable{std::string(host)}, {}},
  };
  const auto shown = SessionList::sections(machines, find);
  if (SessionList::total(shown) > SessionList::total(machines)) __builtin_trap();
  for (const auto& machine : shown) {
    for (const auto& entry : machine.entries) (void)entry.subtitle();
  }
  return 0;
}
