#include "hold/holder/start_signals.h"

#include <csignal>

namespace ovix {
namespace {

volatile std::sig_atomic_t g_caught = 0;

constexpr int kCaught[] = {SIGTERM, SIGINT};

void on_signal(int signal) {
  if (g_caught == 0) g_caught = signal;
}

void set_action(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a poll or accept in progress returns
  for (const int signal : kCaught) ::sigaction(signal, &action, nullptr);
}

sigset_t caught_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kCaught) sigaddset(&set, signal);
  return set;
}

}  // namespace

StartSignals::StartSignals() {
  g_caught = 0;
  set_action(on_signal);
}

StartSignals::~StartSignals() { set_action(SIG_DFL); }

int StartSignals::caught() { return g_caught; }

int StartSignals::finish() {
  const sigset_t set = caught_set();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &set, &before);
  const int signal = g_caught;
  // A signal that comes once both are blocked waits, and ends the holder when they are let in.
  if (signal == 0) set_action(SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return signal;
}

const char* StartSignals::name(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

}  // namespace ovix
