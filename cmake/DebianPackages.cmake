# cpack -G DEB (in the build folder): three Debian packages from the install
# components, their library dependencies found by dpkg-shlibdeps.
#   libkorvel0      runtime: both libraries, the engines, the logging library
#   libkorvel-dev   development: headers, CMake and pkg-config packages
#   korvel-tools    korvel-cli and pyrelle-cli with their manual pages
# A Qt 6 build names them libkorvel-qt6-0, libkorvel-qt6-dev and
# korvel-qt6-tools; its runtime and development packages install beside the
# Qt 5 ones, the two tools packages (the same program names) exclude each
# other. Packages for /usr: configure with -DCMAKE_INSTALL_PREFIX=/usr, so
# that the libraries go to lib/<triplet> (another prefix gives /usr/lib).
set(_base korvel${KORVEL_NAME_SUFFIX})
if(KORVEL_NAME_SUFFIX STREQUAL "")
  set(_runtime libkorvel${PROJECT_VERSION_MAJOR})
  set(_other_tools korvel-qt6-tools)
  set(_qt_dev qtbase5-dev)
else()
  set(_runtime lib${_base}-${PROJECT_VERSION_MAJOR})
  set(_other_tools korvel-tools)
  set(_qt_dev qt6-base-dev)
endif()
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian packages (cpack -G DEB) want -DCMAKE_INSTALL_PREFIX=/usr "
    "for the multiarch library folder; this build's go to /usr/${CMAKE_INSTALL_LIBDIR}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${_base})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The korvel and pyrelle developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Track, subtitle and disc-burning libraries for a video-conversion host")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The korvel and pyrelle developers <maintainers@korvel.invalid>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps resolves the libraries of one package at a time: the
# programs' and the public libraries' own libraries are found in the runtime
# package's staging folder (their dependency is the packages' own, below),
# wherever cpack -B puts it.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cmake/CPackProject.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "\
if(NOT CPACK_PACKAGE_DIRECTORY)
  set(CPACK_PACKAGE_DIRECTORY \"${PROJECT_BINARY_DIR}\")
endif()
set(_staged \"\${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/Linux/DEB/\${CPACK_PACKAGE_FILE_NAME}/runtime/usr\")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  \"\${_staged}/${CMAKE_INSTALL_LIBDIR}\" \"\${_staged}/${KORVEL_PRIVATE_LIBDIR}\")
")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The burning engine runs the image tool; libburn and libdvdread come
# through shlibdeps.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "genisoimage")
# The loader's cache learns the SONAME links: the real files sit in the
# private folder, where CPack's own ldconfig call (made only for files
# directly in /usr/lib or one level below) does not look.
file(WRITE ${PROJECT_BINARY_DIR}/debian-runtime/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian-runtime/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "libkorvel (track records, subtitles, fonts, AviSynth scripts) and libpyrelle (disc burning), with their engines")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME lib${_base}-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ${_qt_dev})
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Headers, CMake packages and pkg-config files of libkorvel and libpyrelle")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${_base}-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION video)
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONFLICTS ${_other_tools})
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
  "korvel-cli and pyrelle-cli: subtitles, fonts, scripts and disc burning from the command line")

# Each package's copyright file, as Debian places it.
foreach(c RUNTIME DEVELOPMENT TOOLS)
  string(TOLOWER ${c} _component)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${c}_PACKAGE_NAME}
    RENAME copyright COMPONENT ${_component})
endforeach()

include(CPack)
