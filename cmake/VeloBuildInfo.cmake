# The build's commit, working-copy state and time, written into one small
# generated source, so that only that file (and the links of what uses it) is
# rebuilt when they change. They are read at every build, not only when CMake
# configures, so a build after a new commit names that commit; the file is
# rewritten only when its text changes (VeloBuildInfoWrite.cmake).
function(velo_add_build_info target)
  find_package(Git QUIET)
  # The time of a build without a commit time: when it was configured.
  string(TIMESTAMP configured "%Y%m%d%H%M%S" UTC)
  set(output "${CMAKE_BINARY_DIR}/generated/build_info.cpp")
  set(write
    "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "-DTEMPLATE=${PROJECT_SOURCE_DIR}/src/app/about/build_info.cpp.in"
    "-DOUTPUT=${output}" "-DGIT=${GIT_EXECUTABLE}" "-DFALLBACK_STAMP=${configured}"
    -P "${PROJECT_SOURCE_DIR}/cmake/VeloBuildInfoWrite.cmake")
  # Once now, so the source exists from the start.
  execute_process(COMMAND ${write})
  # A target without outputs runs at every build; Ninja sees that the source
  # kept its time and compiles nothing when the stamp is the same.
  add_custom_target(${target}_build_info COMMAND ${write} BYPRODUCTS "${output}"
    COMMENT "Reading the build's commit" VERBATIM)
  add_dependencies(${target} ${target}_build_info)
  target_sources(${target} PRIVATE "${output}")
endfunction()
