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
# What the packages promise beside the hosts below: pyrelle asks only for
# Qt Core; the conversion engine is a file beside libkorvel, not a target;
# installed libraries find each other beside themselves, installed programs
# find the installed libraries.
file(GLOB_RECURSE pyrelle_config ${prefix}/*/pyrelleConfig.cmake)
file(READ "${pyrelle_config}" text)
if(NOT text MATCHES "COMPONENTS Core\\)" OR text MATCHES "Gui")
  message(FATAL_ERROR "${pyrelle_config} asks for more than Qt Core")
endif()
file(GLOB_RECURSE korvel_targets ${prefix}/*/korvelTargets*.cmake)
foreach(f ${korvel_targets})
  file(READ ${f} text)
  if(text MATCHES "korvel::convert")
    message(FATAL_ERROR "${f} exports the conversion engine as a target")
  endif()
endforeach()
file(GLOB_RECURSE installed_libs ${prefix}/lib*/lib*.so)
file(GLOB installed_programs ${prefix}/bin/*)
list(GET installed_libs 0 first_lib)
get_filename_component(lib_dir ${first_lib} DIRECTORY)
get_filename_component(lib_dir ${lib_dir} REALPATH)
foreach(f ${installed_libs} ${installed_programs})
  execute_process(COMMAND readelf -d ${f} OUTPUT_VARIABLE dyn)
  string(REGEX MATCH "RUNPATH\\)[^[]*\\[([^]]*)\\]" _ "${dyn}")
  set(runpath "${CMAKE_MATCH_1}")
  get_filename_component(dir ${f} DIRECTORY)
  string(REPLACE "$ORIGIN" "${dir}" resolved "${runpath}")
  get_filename_component(resolved "${resolved}" REALPATH)
  # Libraries: beside themselves; programs: the library folder.
  set(expected ${lib_dir})
  if(NOT runpath MATCHES "^\\$ORIGIN" OR NOT resolved STREQUAL expected)
    message(FATAL_ERROR "${f}: RUNPATH '${runpath}' does not lead to ${expected}")
  endif()
endforeach()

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
