# libFuzzer targets (VELO_FUZZ=ON, clang only). Every target and JUCE are then
# built with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzzer's
# coverage hooks (see VeloFlags); each fuzzer is also a CTest test that fuzzes
# for VELO_FUZZ_SECONDS and fails on a crash, a leak, undefined behaviour, an
# input that takes more than VELO_FUZZ_INPUT_SECONDS or memory past
# VELO_FUZZ_RSS_MB.

set(VELO_FUZZ_SECONDS 30 CACHE STRING "How long each fuzz test runs, in seconds")
set(VELO_FUZZ_INPUT_SECONDS 10 CACHE STRING "A single fuzz input taking longer is a finding")
set(VELO_FUZZ_RSS_MB 2048 CACHE STRING "Memory (MB) past which a fuzz input is a finding")

if(VELO_FUZZ)
  enable_testing()
  # Builds every fuzzer and nothing else.
  add_custom_target(velo_fuzzers)
  # The repository's test data, as the tests find it.
  set(VELO_FIXTURES_DIR "${PROJECT_SOURCE_DIR}/tests/fixtures")
endif()

# velo_add_fuzzer(<name> [DEPS targets...] [FIXTURES folders...] [SEEDS folders...])
# Builds fuzz_<name> from every .cpp below the calling folder (a file with
# LLVMFuzzerTestOneInput) and adds the test "fuzz.<name>". Its corpus starts
# from FIXTURES (folders below tests/fixtures; one that is missing stops the
# configuration) and SEEDS (folders, relative to the calling folder or
# absolute); what the fuzzer learns is kept in the build folder, never in the
# seeds. Crashing inputs are written to <build>/fuzz-findings/. Does nothing
# unless VELO_FUZZ is on.
function(velo_add_fuzzer name)
  if(NOT VELO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS;FIXTURES;SEEDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  set(target fuzz_${name})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE velo_warnings)
  # Helpers the fuzzers share live in fuzz/support ("support/...").
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/fuzz")
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  velo_defer_link(${target} PRIVATE ${ARG_DEPS})
  add_dependencies(velo_fuzzers ${target})

  set(corpus "${CMAKE_BINARY_DIR}/fuzz-corpus/${name}")
  set(findings "${CMAKE_BINARY_DIR}/fuzz-findings")
  file(MAKE_DIRECTORY "${corpus}" "${findings}")
  set(seeds "")
  foreach(folder IN LISTS ARG_FIXTURES)
    if(NOT IS_DIRECTORY "${VELO_FIXTURES_DIR}/${folder}")
      message(FATAL_ERROR "${target}: no fixture folder ${folder} in ${VELO_FIXTURES_DIR}")
    endif()
    list(APPEND seeds "${VELO_FIXTURES_DIR}/${folder}")
  endforeach()
  foreach(folder IN LISTS ARG_SEEDS)
    get_filename_component(folder "${folder}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND seeds "${folder}")
  endforeach()

  # The first folder receives what the fuzzer learns; the others are read only.
  add_test(NAME fuzz.${name}
    COMMAND ${target} -max_total_time=${VELO_FUZZ_SECONDS} -timeout=${VELO_FUZZ_INPUT_SECONDS}
            -rss_limit_mb=${VELO_FUZZ_RSS_MB} -detect_leaks=1 -print_final_stats=1
            -artifact_prefix=${findings}/${name}- "${corpus}" ${seeds})
  math(EXPR limit "${VELO_FUZZ_SECONDS} * 3 + 120")
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT ${limit}
    ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1")
endfunction()
