# cmake -P: install BUILD_DIR into WORK_DIR/prefix, then build the hosts in
# HOST_SOURCE against it twice, through the CMake packages and through one
# pkg-config line each (g++ -fPIC SOURCE $(pkg-config --cflags --libs PKG)),
# and run them.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run(${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${WORK_DIR}/host
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host)
foreach(h korvel_host pyrelle_host)
  run(${WORK_DIR}/host/${h})
endforeach()

# The same hosts from one command line each, as the README shows it.
file(GLOB pc_dirs LIST_DIRECTORIES true ${prefix}/lib*/pkgconfig ${prefix}/lib*/*/pkgconfig)
list(JOIN pc_dirs ":" pc_path)
file(GLOB lib_dirs LIST_DIRECTORIES true ${prefix}/lib ${prefix}/lib64 ${prefix}/lib/*-linux-gnu)
list(JOIN lib_dirs ":" lib_path)
set(ENV{PKG_CONFIG_PATH} "${pc_path}")
set(ENV{LD_LIBRARY_PATH} "${lib_path}")
file(MAKE_DIRECTORY ${WORK_DIR}/pkg-config)
foreach(pair korvel_host:korvel pyrelle_host:pyrelle)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 h)
  list(GET pair 1 pkg)
  run(sh -c "g++ ${CXX_FLAGS} -fPIC ${HOST_SOURCE}/${h}.cpp $(pkg-config --cflags --libs ${pkg}) -o ${WORK_DIR}/pkg-config/${h} ${LINKER_FLAGS}")
  run(${WORK_DIR}/pkg-config/${h})
endforeach()
