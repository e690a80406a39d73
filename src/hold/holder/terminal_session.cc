/*
 * Drops gates whose time is up and turns wait statuses into exit codes: exit(3) gives 3, death by
 * SIGKILL (9) gives 137.
 */
#include "hold/holder/terminal_session.h"

#include <sys/wait.h>

namespace ovix {

void prune_expired(std::vector<Gate>& gates, Monotonic::time_point now) {
  std::erase_if(gates, [now](const Gate& gate) { return gate.deadline <= now; });
}

std::int64_t exit_code_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return wait_status;
}

}  // namespace ovix
