# velo_shader_table(<target> <namespace> <folder>)
# Compiles every file below <folder> (hidden files left out) into the static
# library <target>: a generated header <namespace>.h with the resources
# "file0", "file1", ... in the order of their sorted paths, each file's name,
# its bytes, its size and its path below the folder. The build regenerates the
# table when a file changes and configures again when one joins or leaves.
set(VELO_SHADER_TABLE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/VeloShaderTableWrite.cmake")

function(velo_shader_table target namespace folder)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${folder}/*")
  set(paths "")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH path "${folder}" "${file}")
    if(NOT path MATCHES "(^|/)\\.")
      list(APPEND paths "${path}")
    endif()
  endforeach()
  list(SORT paths)
  set(inputs "")
  foreach(path IN LISTS paths)
    list(APPEND inputs "${folder}/${path}")
  endforeach()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(list_file "${out}/paths.txt")
  string(REPLACE ";" "\n" list_text "${paths}")
  file(WRITE "${list_file}.in" "${list_text}")
  configure_file("${list_file}.in" "${list_file}" COPYONLY)
  add_custom_command(
    OUTPUT "${out}/${namespace}.h" "${out}/${namespace}.cpp"
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DLIST=${list_file} -DOUT=${out}
            -DNAMESPACE=${namespace} -P "${VELO_SHADER_TABLE_SCRIPT}"
    DEPENDS ${inputs} "${list_file}" "${VELO_SHADER_TABLE_SCRIPT}"
    COMMENT "Compiling the shader table ${namespace}" VERBATIM)
  add_library(${target} STATIC "${out}/${namespace}.cpp")
  target_include_directories(${target} PUBLIC "${out}")
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
