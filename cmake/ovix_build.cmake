# How each kind of target is compiled. In the sanitizer tree (scripts/test) the project's own code
# also carries the fuzzer's coverage instrumentation, so one build serves the unit tests and the
# fuzz targets alike.

# Headers that most sources include, directly or through our own headers. Precompiled once per
# target, with clang: at -O0 (the sanitizer tree) parsing them was a third of a file's compile. The
# optimised g++ build gains about a tenth from them, and g++ 12 then inlines differently enough to
# raise its known false array-bounds warnings inside std::string, so it does without.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(ovix_use_pch ${OVIX_PCH})
else()
  set(ovix_use_pch OFF)
endif()
set(OVIX_PCH_STD <algorithm> <array> <chrono> <cstdint> <functional> <map> <memory> <optional>
                 <set> <string> <string_view> <utility> <vector>)
set(OVIX_PCH_JSON <nlohmann/json.hpp>)
set(OVIX_PCH_TEST <filesystem> <gtest/gtest.h> <gmock/gmock.h>)

# A precompiled header that ccache hands back must still be accepted by the compiles that use
# it, though the headers it was made from now have other modification times (CMake rewrites its
# own on every configure): it records none.
function(ovix_pch_without_timestamps target)
  target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
endfunction()

function(ovix_unity target batch)
  if(OVIX_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()

# A library or program of the project: src/*.
function(ovix_code_target target)
  if(OVIX_FUZZ)
    # Coverage feedback for libFuzzer; the sanitizer runtime supplies its hooks, so the tests that
    # link this code need no fuzzer runtime.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  if(ovix_use_pch)
    target_precompile_headers(${target} PRIVATE ${OVIX_PCH_STD} ${ARGN})
    ovix_pch_without_timestamps(${target})
  endif()
endfunction()

# A test program: tests/*. Test files are compiled in unity batches: most of their cost is the
# code that GoogleTest's macros and the JSON library's templates generate again in every file,
# which a batch generates once. Their helpers therefore need names that are unique within the
# test program (or an anonymous namespace of their own name).
function(ovix_test_target target)
  if(ovix_use_pch)
    target_precompile_headers(${target} PRIVATE ${OVIX_PCH_STD} ${OVIX_PCH_JSON} ${OVIX_PCH_TEST})
    ovix_pch_without_timestamps(${target})
  endif()
  ovix_unity(${target} 16)
endfunction()
