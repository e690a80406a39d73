// The one place the program ends: every mode returns its Outcome here.
#include <csignal>

#include "hold/entry.h"
#include "hold/exit.h"

int main(int argc, char** argv) {
  const ovix::Outcome outcome = ovix::main_dispatch(argc, argv);
  const int status = ovix::finish(outcome);
  if (outcome.end_signal != 0) {
    std::signal(outcome.end_signal, SIG_DFL);
    std::raise(outcome.end_signal);
  }
  return status;
}
