# Writes the build's stamp source from its template: the commit, whether the
# working copy has changes, and the time. Run with cmake -P at every build
# (and once at configure time) with
#   SOURCE_DIR      the checkout to read
#   TEMPLATE        src/app/about/build_info.cpp.in
#   OUTPUT          the generated source
#   GIT             the git program, or empty when there is none
#   FALLBACK_STAMP  the time (YYYYMMDDhhmmss, UTC) when there is no commit time
# The time is the commit's, or SOURCE_DATE_EPOCH's when that is set, so the
# same sources give the same text. The file is written only when its text
# changes: an unchanged commit leaves it, its time and every compile alone.
# Outside a git checkout, or without git, the commit is empty (unknown).
cmake_minimum_required(VERSION 3.22)
set(commit "")
set(dirty "false")
set(epoch "")
if(GIT AND EXISTS "${GIT}")
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT commit MATCHES "^[0-9a-f]+$")
    set(commit "")
  else()
    # No optional locks: a build never holds up the developer's own git.
    execute_process(COMMAND "${GIT}" --no-optional-locks -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(changes)
      set(dirty "true")
    endif()
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" log -1 --format=%ct
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "" OR epoch MATCHES "^[0-9]+$")
  # string(TIMESTAMP) gives the time of SOURCE_DATE_EPOCH when that is set.
  if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  endif()
  string(TIMESTAMP stamp "%Y%m%d%H%M%S" UTC)
else()
  set(stamp "${FALLBACK_STAMP}")
endif()
set(VELO_BUILD_COMMIT "${commit}")
set(VELO_BUILD_DIRTY "${dirty}")
set(VELO_BUILD_STAMP "${stamp}")
file(READ "${TEMPLATE}" template)
string(CONFIGURE "${template}" text @ONLY)
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
  message(STATUS "Build stamp ${stamp}, commit '${commit}', modified ${dirty}")
endif()
