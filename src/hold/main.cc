// The one place the program ends: every mode returns its Outcome here.
#include <csignal>

#include <array>

#include "hold/entry.h"
#include "hold/exit.h"
#include "hold/holder/program_file.h"

// Tells this executable for this program, whatever its file is called and wherever it lies: the
// lane that ends what a turn left behind spares the holders of any copy of it, and `end` waits
// for one on its way. Kept by the linker although nothing refers to it.
[[gnu::used, gnu::retain, gnu::section(OVIX_PROGRAM_MARK_SECTION)]] static constexpr auto
    kProgramMarkInFile = std::to_array(ovix::kProgramMark);

int main(int argc, char** argv) {
  const ovix::Outcome outcome = ovix::main_dispatch(argc, argv);
  const int status = ovix::finish(outcome);
  if (outcome.end_signal != 0) {
    std::signal(outcome.end_signal, SIG_DFL);
    std::raise(outcome.end_signal);
  }
  return status;
}
