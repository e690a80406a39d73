// Where the tests find what the build made (the programs, the built fakes) and what the source
// tree holds (fixtures, the fakes that are scripts, the README). The two folders are compiled
// into one small generated file of each test program rather than into every test file's compile
// command, so that a checkout in another folder compiles the tests to the same objects and a
// compiler cache filled by one checkout serves the next.
#pragma once

#include <string>

namespace ovix::test {

// The build folder, without a trailing "/" (build/ovix-hold is build_dir() + "/ovix-hold").
const std::string& build_dir();

// The top of the source tree, without a trailing "/".
const std::string& source_dir();

}  // namespace ovix::test
