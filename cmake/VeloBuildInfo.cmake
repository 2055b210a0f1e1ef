# The build's commit, working-copy state and time, read once at configure time
# and written into one small generated source, so that only that file (and the
# links of what uses it) is rebuilt when they change. The time is the commit's
# (or SOURCE_DATE_EPOCH when set), so configuring the same sources again
# changes nothing and every cached compile stays valid.
function(velo_add_build_info target)
  set(commit "")
  set(dirty "false")
  set(epoch "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse --short=7 HEAD
      OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR NOT commit MATCHES "^[0-9a-f]+$")
      set(commit "")
    else()
      execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" status --porcelain --untracked-files=no
        OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(changes)
        set(dirty "true")
      endif()
      execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  # string(TIMESTAMP) gives the time of SOURCE_DATE_EPOCH when that is set.
  set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(saved_epoch STREQUAL "" AND epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  endif()
  string(TIMESTAMP stamp "%Y%m%d%H%M%S" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
  set(VELO_BUILD_COMMIT "${commit}")
  set(VELO_BUILD_DIRTY "${dirty}")
  set(VELO_BUILD_STAMP "${stamp}")
  # configure_file leaves the file alone when its text is the same.
  configure_file("${PROJECT_SOURCE_DIR}/src/app/about/build_info.cpp.in"
                 "${CMAKE_BINARY_DIR}/generated/build_info.cpp" @ONLY)
  target_sources(${target} PRIVATE "${CMAKE_BINARY_DIR}/generated/build_info.cpp")
  message(STATUS "Build stamp ${stamp}, commit '${commit}', modified ${dirty}")
endfunction()
