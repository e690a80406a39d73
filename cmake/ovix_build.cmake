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

# Compiles the target's .cc files in batches of `batch`, each batch one generated file that
# includes them. CMake's own unity files include each source by its full path, which puts the
# checkout's folder into every batch and so keeps a compiler cache filled by one checkout from
# serving another. These include each source by its path below tests/ or src/, found through the
# target's include folders; a source that another of those folders could shadow keeps its full
# path.
function(ovix_unity target batch)
  if(NOT OVIX_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cc$")
  set(roots ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  set(unity_dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
  set(content "")
  set(count 0)
  set(index 0)
  set(batches "")
  foreach(source IN LISTS sources)
    get_filename_component(source ${source} ABSOLUTE)
    set(name ${source})
    foreach(root IN LISTS roots)
      string(FIND "${source}" "${root}/" at)
      if(at EQUAL 0)
        file(RELATIVE_PATH relative ${root} ${source})
        set(name ${relative})
        foreach(other IN LISTS roots)
          if(NOT other STREQUAL root AND EXISTS ${other}/${relative})
            set(name ${source})
          endif()
        endforeach()
        break()
      endif()
    endforeach()
    string(APPEND content "#include \"${name}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL batch)
      file(CONFIGURE OUTPUT ${unity_dir}/${target}_${index}.cc CONTENT "${content}")
      list(APPEND batches ${unity_dir}/${target}_${index}.cc)
      set(content "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  if(count GREATER 0)
    file(CONFIGURE OUTPUT ${unity_dir}/${target}_${index}.cc CONTENT "${content}")
    list(APPEND batches ${unity_dir}/${target}_${index}.cc)
  endif()
  # The target's own list, not a property of the files: a source may be in several programs.
  get_target_property(all_sources ${target} SOURCES)
  list(FILTER all_sources EXCLUDE REGEX "\\.cc$")
  set_property(TARGET ${target} PROPERTY SOURCES ${all_sources} ${batches})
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
  # Once the folder has added every source it will (some programs share the e2e harness).
  # (A deferred call reads its arguments when it runs, so the target's name is put in now.)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL ovix_unity [[${target}]] 16)")
endfunction()
