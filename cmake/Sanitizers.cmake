# -DSANITIZE=address,undefined or -DSANITIZE=thread builds everything with
# those sanitizers; any report ends the process with a failure.
if(SANITIZE)
  string(REPLACE "," ";" _sanitizers "${SANITIZE}")
  foreach(s ${_sanitizers})
    if(NOT s MATCHES "^(address|undefined|thread|leak)$")
      message(FATAL_ERROR "Unknown sanitizer '${s}'")
    endif()
  endforeach()
  set(_flags "-fsanitize=${SANITIZE} -fno-omit-frame-pointer -g")
  if("undefined" IN_LIST _sanitizers)
    string(APPEND _flags " -fno-sanitize-recover=undefined")
  endif()
  string(APPEND CMAKE_C_FLAGS " ${_flags}")
  string(APPEND CMAKE_CXX_FLAGS " ${_flags}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -fsanitize=${SANITIZE}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -fsanitize=${SANITIZE}")
endif()

# Fuzz builds (clang only): coverage instrumentation everywhere, the
# libFuzzer driver only in the fuzz targets (fuzz/CMakeLists.txt).
if(KORVEL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KORVEL_BUILD_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  string(APPEND CMAKE_C_FLAGS " -fsanitize=fuzzer-no-link")
  string(APPEND CMAKE_CXX_FLAGS " -fsanitize=fuzzer-no-link")
endif()
