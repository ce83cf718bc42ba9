# The project's shared libraries: one version, one rule for what they export.
#
# project_shared_library(target [MAP file] [SOVERSION]) gives an installed
# shared library its RUNPATH ($ORIGIN: the libraries sit together), an
# optional version script (only what the script names leaves the library;
# with hidden visibility as the default) and, with SOVERSION, the name
# libNAME.so.MAJOR with the usual links. project_check_exports(target list)
# adds a test that compares the library's dynamic table with the list kept
# beside its sources, so that a new export is a deliberate change.
function(project_shared_library target)
  cmake_parse_arguments(L "SOVERSION" "MAP" "" ${ARGN})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  if(L_SOVERSION)
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()
  if(L_MAP)
    target_link_options(${target} PRIVATE "-Wl,--version-script=${L_MAP}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${L_MAP})
  endif()
endfunction()

function(project_check_exports target list)
  if(KORVEL_BUILD_TESTS)
    add_test(NAME exports_${target}
      COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/check_exports.sh $<TARGET_FILE:${target}> ${list})
    set_tests_properties(exports_${target} PROPERTIES LABELS exports)
  endif()
endfunction()
