# Helpers that keep each folder's CMakeLists to a few lines.

function(velo_add_subdirectories parent)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/${parent}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# velo_add_library(<name> [DEPS targets...] [PRIVATE_DEPS targets...])
# Builds the library velo_<name> from every .cpp below the calling folder.
# Includes are rooted at src/.
function(velo_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    message(STATUS "velo_${name}: no sources yet")
    return()
  endif()
  add_library(velo_${name} STATIC ${sources})
  target_include_directories(velo_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(velo_${name} PUBLIC ${ARG_DEPS} PRIVATE velo_warnings ${ARG_PRIVATE_DEPS})
endfunction()

# velo_add_test(<name> [DEPS targets...] [TIMEOUT seconds])
# One GoogleTest binary <name> from every .cpp below the calling folder.
function(velo_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS" ${ARGN})
  if(VELO_ONLY_TARGETS AND NOT name IN_LIST VELO_ONLY_TARGETS)
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velo_test_support GTest::gtest GTest::gmock velo_warnings)
  target_compile_definitions(${name} PRIVATE VELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "VELO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# velo_add_benchmark(<name> [DEPS targets...]): a Google Benchmark binary from
# every .cpp below the calling folder; built, never run by the tests.
function(velo_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(VELO_ONLY_TARGETS)
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark velo_warnings)
  target_compile_definitions(${name} PRIVATE VELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()
