// mox-listen: the per-user listener daemon (see listen/daemon.h).
#include "listen/daemon.h"

int main(int argc, char** argv) { return mox::Daemon::run(argc, argv); }
