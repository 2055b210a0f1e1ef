# The build stamp's writer, run as every build runs it, on a small repository
# of its own in WORK: it names the commit checked out now (after a new commit
# too), marks a modified working copy, leaves the file and its time alone
# when nothing changed, and without a checkout or without git writes an
# empty (unknown) commit and the fallback time.
# -DWRITER= -DTEMPLATE= -DWORK= -DGIT=
cmake_minimum_required(VERSION 3.22)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/repo" "${WORK}/plain")
# Git looks for no repository above WORK (the build folder may sit in one).
set(ENV{GIT_CEILING_DIRECTORIES} "${WORK}")
unset(ENV{SOURCE_DATE_EPOCH})
set(out "${WORK}/build_info.cpp")

function(git)
  execute_process(COMMAND "${GIT}" -C "${WORK}/repo" -c user.name=Stamp -c user.email=stamp@quillfen.invalid
                          ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(failed)
    message(FATAL_ERROR "git ${ARGN}: ${said}")
  endif()
endfunction()
function(head_commit var)
  execute_process(COMMAND "${GIT}" -C "${WORK}/repo" rev-parse --short=7 HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${var} "${commit}" PARENT_SCOPE)
endfunction()
function(write source git)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${source}" "-DTEMPLATE=${TEMPLATE}" "-DOUTPUT=${out}"
                          "-DGIT=${git}" -DFALLBACK_STAMP=20260102030405 -P "${WRITER}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the writer failed")
  endif()
endfunction()
function(expect_info commit dirty stamp)
  file(READ "${out}" text)
  set(line "BuildInfo info{\"${commit}\", ${dirty}, ${stamp}ull}")
  string(FIND "${text}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "expected ${line} in:\n${text}")
  endif()
endfunction()
function(commit_time var)
  execute_process(COMMAND "${GIT}" -C "${WORK}/repo" log -1 --format=%ct OUTPUT_VARIABLE epoch
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  string(TIMESTAMP stamp "%Y%m%d%H%M%S" UTC)
  unset(ENV{SOURCE_DATE_EPOCH})
  set(${var} "${stamp}" PARENT_SCOPE)
endfunction()

git(init -q)
file(WRITE "${WORK}/repo/a.txt" "one\n")
git(add a.txt)
git(commit -q -m one --date=2026-03-04T05:06:07Z)
head_commit(first)
commit_time(firstTime)
write("${WORK}/repo" "${GIT}")
expect_info("${first}" false "${firstTime}")

# The same commit again, a second later: not rewritten.
file(TIMESTAMP "${out}" before "%s")
execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1.2)
write("${WORK}/repo" "${GIT}")
file(TIMESTAMP "${out}" after "%s")
if(NOT before STREQUAL after)
  message(FATAL_ERROR "an unchanged stamp rewrote the file (${before} then ${after})")
endif()

# A new commit, and a plain rebuild names it.
file(WRITE "${WORK}/repo/a.txt" "two\n")
git(commit -q -a -m two --date=2026-03-05T05:06:07Z)
head_commit(second)
commit_time(secondTime)
if(second STREQUAL first)
  message(FATAL_ERROR "the second commit has the first one's hash")
endif()
write("${WORK}/repo" "${GIT}")
expect_info("${second}" false "${secondTime}")

# A modified working copy.
file(WRITE "${WORK}/repo/a.txt" "three\n")
write("${WORK}/repo" "${GIT}")
expect_info("${second}" true "${secondTime}")

# No checkout, and no git: unknown commit, the fallback time.
write("${WORK}/plain" "${GIT}")
expect_info("" false 20260102030405)
write("${WORK}/repo" "")
expect_info("" false 20260102030405)
message(STATUS "the build stamp follows the commit")
