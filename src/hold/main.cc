#include "hold/entry.h"

int main(int argc, char** argv) { ovix::main_dispatch(argc, argv); }
