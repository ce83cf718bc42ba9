# The project's shared libraries: one version, one rule for what they export.
#
# project_shared_library(target [MAP file] [SOVERSION] [PUBLIC]) gives a
# shared library its RUNPATH, an optional version script (only what the
# script names leaves the library; with hidden visibility as the default)
# and, with SOVERSION, the name libNAME.so.MAJOR with the usual links.
# PUBLIC marks a library a host links by name (libkorvel, libpyrelle): its
# file name carries the build's name suffix (libkorvel-qt6.so.0 for Qt 6),
# and it finds the libraries it needs beside itself or in the private folder
# below its folder (loaded through the public link, the loader's $ORIGIN is
# the public folder). The others (the engines, the logging library) live in
# the private folder and find each other beside themselves.
# project_check_exports(target list) adds a test that compares the
# library's dynamic table with the list kept beside its sources, so that a
# new export is a deliberate change.
function(project_shared_library target)
  cmake_parse_arguments(L "SOVERSION;PUBLIC" "MAP" "" ${ARGN})
  set(runpath "$ORIGIN")
  if(L_PUBLIC)
    set(runpath "$ORIGIN:$ORIGIN/${KORVEL_PRIVATE_NAME}")
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target}${KORVEL_NAME_SUFFIX})
  endif()
  # The same in the build tree (build/lib holds them together too): CMake
  # would otherwise pad the build run path with empty entries to rewrite it
  # at install, and the loader reads an empty entry as the current folder.
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${runpath}" BUILD_WITH_INSTALL_RPATH ON)
  if(L_SOVERSION)
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()
  if(L_MAP)
    target_link_options(${target} PRIVATE "-Wl,--version-script=${L_MAP}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${L_MAP})
  endif()
endfunction()

# project_program(target): an installed program run in place from build/bin.
# Where the installed layout matches build/bin and build/lib, it gets the
# installed run path in the build tree too, for the reason above.
function(project_program target)
  file(RELATIVE_PATH to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  if(to_lib STREQUAL "../lib")
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
  endif()
endfunction()

function(project_check_exports target list)
  if(KORVEL_BUILD_TESTS)
    add_test(NAME exports_${target}
      COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/check_exports.sh $<TARGET_FILE:${target}> ${list})
    set_tests_properties(exports_${target} PROPERTIES LABELS exports)
  endif()
endfunction()
