# Compiler flags shared by our own targets (JUCE gets its own set in VeloJuce).

if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  if(VELO_BASELINE)
    set(VELO_ARCH_FLAGS -march=x86-64 -mtune=generic)
  else()
    set(VELO_ARCH_FLAGS -march=x86-64-v3 -mtune=generic)
  endif()
endif()

set(VELO_SANITIZE_FLAGS "")
if(VELO_ASAN AND VELO_TSAN)
  message(FATAL_ERROR "VELO_ASAN and VELO_TSAN cannot be combined")
endif()
if(VELO_FUZZ AND VELO_TSAN)
  message(FATAL_ERROR "VELO_FUZZ and VELO_TSAN cannot be combined")
endif()
if(VELO_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VELO_FUZZ needs clang (for example -DCMAKE_CXX_COMPILER=clang++-14)")
endif()
if(VELO_FUZZ)
  # Coverage hooks everywhere, JUCE included; only the fuzzers link the
  # fuzzer's own main (velo_add_fuzzer).
  set(VELO_SANITIZE_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                          -fno-sanitize-recover=undefined)
elseif(VELO_ASAN)
  set(VELO_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(VELO_TSAN)
  set(VELO_SANITIZE_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()

add_compile_options(${VELO_ARCH_FLAGS} ${VELO_SANITIZE_FLAGS})
add_link_options(${VELO_SANITIZE_FLAGS})
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_compile_options(-O2)
endif()

find_program(VELO_CCACHE ccache)
if(VELO_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${VELO_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VELO_CCACHE})
endif()

# Warnings for our own code only.
add_library(velo_warnings INTERFACE)
target_compile_options(velo_warnings INTERFACE -Wall -Wextra)
