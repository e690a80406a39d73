// SIGTERM and SIGINT while a holder starts. Until its session is served, either one ends the
// start-up, which then takes back what it made (the socket, the marks folder, a program already
// started) and says why, instead of ending the process on the spot and leaving files that no
// record explains: a later `end` would find no session, and a restart under the same id would
// find its marks folder taken. Once the session is served they end the holder as before, its
// record left behind as a lost session that can be recovered.
//
// One value per holder process, on its one thread.
#pragma once

namespace ovix {

class StartSignals {
 public:
  // Catches both from now on. An interrupted wait returns at once rather than resuming.
  StartSignals();
  // Gives both their default action again.
  ~StartSignals();
  StartSignals(const StartSignals&) = delete;
  StartSignals& operator=(const StartSignals&) = delete;

  // The first of them caught so far; 0 for none.
  static int caught();

  // The start-up is complete: 0, and from now on both end the holder as they do by default; or
  // the signal caught before, when one came (looked at with both blocked, so none can slip in
  // between the look and the change).
  int finish();

  // "SIGTERM" or "SIGINT".
  static const char* name(int signal);
};

}  // namespace ovix
