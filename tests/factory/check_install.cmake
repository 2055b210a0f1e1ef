# Installs the build into a fresh prefix and checks that the factory folder
# arrives whole at its place below it.
#   cmake -DBUILD=<build> -DPREFIX=<prefix> -DFACTORY=<build's factory folder>
#         -DINSTALLED=<factory folder relative to the prefix> -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
file(GLOB_RECURSE built RELATIVE "${FACTORY}" "${FACTORY}/*")
file(GLOB_RECURSE installed RELATIVE "${PREFIX}/${INSTALLED}" "${PREFIX}/${INSTALLED}/*")
list(SORT built)
list(SORT installed)
list(LENGTH built count)
if(count LESS 40)
  message(FATAL_ERROR "the build's factory folder holds only ${count} files")
endif()
if(NOT built STREQUAL installed)
  message(FATAL_ERROR "installed factory folder differs:\nbuilt: ${built}\ninstalled: ${installed}")
endif()
foreach(name IN LISTS built)
  file(SHA256 "${FACTORY}/${name}" a)
  file(SHA256 "${PREFIX}/${INSTALLED}/${name}" b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "${name} differs after install")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
