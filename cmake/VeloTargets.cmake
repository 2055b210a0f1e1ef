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
# Builds the library velo_<name> from every .cpp below the calling folder,
# except those below a subfolder with a CMakeLists.txt of its own (a library of
# its own, added by the folder's CMakeLists). Includes are rooted at src/.
function(velo_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  foreach(list_file IN LISTS nested)
    get_filename_component(folder "${list_file}" DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${folder}/")
  endforeach()
  if(NOT sources)
    message(STATUS "velo_${name}: no sources yet")
    return()
  endif()
  add_library(velo_${name} STATIC ${sources})
  target_include_directories(velo_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(velo_${name} PRIVATE velo_warnings)
  velo_defer_link(velo_${name} PUBLIC ${ARG_DEPS})
  velo_defer_link(velo_${name} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Links are resolved once every folder has been read (velo_resolve_links), so a
# folder may name a library of a folder read after it. A velo_ library whose
# folder has no sources yet does not exist and is left out.
function(velo_defer_link target scope)
  foreach(dep IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY VELO_DEFERRED_LINKS "${target}|${scope}|${dep}")
  endforeach()
endfunction()

function(velo_resolve_links)
  get_property(links GLOBAL PROPERTY VELO_DEFERRED_LINKS)
  foreach(link IN LISTS links)
    string(REPLACE "|" ";" parts "${link}")
    list(GET parts 0 target)
    list(GET parts 1 scope)
    list(GET parts 2 dep)
    if(dep MATCHES "^velo_" AND NOT TARGET ${dep})
      continue()
    endif()
    target_link_libraries(${target} ${scope} ${dep})
  endforeach()
endfunction()

# velo_add_test(<name> [DEPS targets...] [TIMEOUT seconds] [LOCK resource])
# One GoogleTest binary <name> from every .cpp below the calling folder. With
# LOCK, CTest runs no two of its tests at once (nor with another test of that
# resource), so that none of them waits for another's machine-wide lock.
function(velo_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;LOCK" "DEPS" ${ARGN})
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
  set(lock)
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE velo_test_support GTest::gtest GTest::gmock GTest::gtest_main velo_warnings)
  velo_defer_link(${name} PRIVATE ${ARG_DEPS})
  target_compile_definitions(${name} PRIVATE VELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "VELO_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
               ${lock})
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
  target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main velo_warnings)
  velo_defer_link(${name} PRIVATE ${ARG_DEPS})
  target_compile_definitions(${name} PRIVATE VELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()
