# cmake --install: the libraries, the public headers (with the generated
# version headers), one CMake package per library (find_package(korvel),
# find_package(pyrelle)) and one pkg-config file per library a host links
# (korvel, pyrelle, Utility, vso_hwe), with the Qt 6 build's names carrying
# -qt6 (KORVEL_NAME_SUFFIX). The logging library comes with both packages;
# the conversion engine is a run-time module beside libkorvel's real file,
# not a target to link; the burning engine sits beside libpyrelle's real
# file and is a target (pyrelle::vso_hwe) for hosts that drive its virtual
# writers through <pyrelle/simulation.h>.
#
# The installed layout (LIBDIR is lib/<triplet> under /usr, else lib):
#   LIBDIR/libkorvel.so.0 -> korvel/libkorvel.so.0.1.0   (and libpyrelle)
#   LIBDIR/libkorvel.so   -> libkorvel.so.0               (development)
#   LIBDIR/korvel/        the real files of both libraries, libconvert.so,
#                         libvso_hwe.so, libvso_hwe_clock.so, libUtility
#   INCLUDEDIR/korvel/private/utility.h                   (the logging header)
# Each library loads its engines from the folder of its real file, so the
# engines stay out of the public library folder.
#
# Install components, one Debian package each (cpack -G DEB, below):
# runtime, development, tools.
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${KORVEL_INCLUDEDIR}
  COMPONENT development PATTERN utility.h EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/include/utility.h
  DESTINATION ${KORVEL_PRIVATE_INCLUDEDIR} COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/include/korvel/version.h
  DESTINATION ${KORVEL_INCLUDEDIR}/korvel COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/include/pyrelle/version.h
  DESTINATION ${KORVEL_INCLUDEDIR}/pyrelle COMPONENT development)
# The virtual writers' control: hwe_sim.h includes "vso_hwe.h" beside it.
install(FILES ${PROJECT_SOURCE_DIR}/platform/include/hwe_sim.h
  DESTINATION ${KORVEL_INCLUDEDIR}/pyrelle RENAME simulation.h COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/platform/include/vso_hwe.h
  DESTINATION ${KORVEL_INCLUDEDIR}/pyrelle COMPONENT development)

# A program linked with the logging library or the burning engine through
# the CMake package finds them in the private folder.
set(_private_runpath "$<INSTALL_INTERFACE:LINKER:-rpath$<COMMA>$<INSTALL_PREFIX>/${KORVEL_PRIVATE_LIBDIR}>")
target_link_options(Utility INTERFACE "${_private_runpath}")
target_link_options(vso_hwe INTERFACE "${_private_runpath}")

install(TARGETS Utility EXPORT UtilityTargets
  LIBRARY DESTINATION ${KORVEL_PRIVATE_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(EXPORT UtilityTargets NAMESPACE Utility::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Utility${KORVEL_NAME_SUFFIX} COMPONENT development)

install(TARGETS korvel EXPORT korvelTargets
  LIBRARY DESTINATION ${KORVEL_PRIVATE_LIBDIR} COMPONENT runtime NAMELINK_SKIP)
install(TARGETS convert LIBRARY DESTINATION ${KORVEL_PRIVATE_LIBDIR} COMPONENT runtime)
install(TARGETS pyrelle EXPORT pyrelleTargets
  LIBRARY DESTINATION ${KORVEL_PRIVATE_LIBDIR} COMPONENT runtime NAMELINK_SKIP)
install(TARGETS vso_hwe EXPORT pyrelleTargets
  LIBRARY DESTINATION ${KORVEL_PRIVATE_LIBDIR} COMPONENT runtime)

# The public links: the SONAME link the loader finds in the library folder
# (runtime) and the name link the linker finds (development), both leading
# to the real file in the private folder.
foreach(lib korvel pyrelle)
  set(_name lib${lib}${KORVEL_NAME_SUFFIX}.so)
  set(_links ${PROJECT_BINARY_DIR}/public-links)
  file(MAKE_DIRECTORY ${_links})
  file(CREATE_LINK ${KORVEL_PRIVATE_NAME}/${_name}.${PROJECT_VERSION}
    ${_links}/${_name}.${PROJECT_VERSION_MAJOR} SYMBOLIC)
  file(CREATE_LINK ${_name}.${PROJECT_VERSION_MAJOR} ${_links}/${_name} SYMBOLIC)
  install(FILES ${_links}/${_name}.${PROJECT_VERSION_MAJOR}
    DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
  install(FILES ${_links}/${_name} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endforeach()

# What each package needs of Qt: libkorvel's headers use QtCore and QtGui,
# libpyrelle's only QtCore. PKG_QT_MODULES are the pkg-config names.
set(QT_COMPONENTS_korvel Core Gui)
set(QT_COMPONENTS_pyrelle Core)
if(QT_MAJOR_VERSION STREQUAL "5")
  set(_qt_min 5.15)
else()
  set(_qt_min 6.2)
endif()

# pkg-config files find their prefix from their own folder, so an installed
# tree can move.
file(RELATIVE_PATH _pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" _pc_to_prefix "${_pc_to_prefix}")
set(PC_PREFIX "\${pcfiledir}/${_pc_to_prefix}")
function(project_pkg_config name description requires libs cflags)
  set(PC_NAME ${name}${KORVEL_NAME_SUFFIX})
  set(PC_DESCRIPTION ${description})
  set(PC_REQUIRES ${requires})
  set(PC_LIBS ${libs})
  set(PC_CFLAGS ${cflags})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${PC_NAME}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${PC_NAME}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endfunction()
# The logging library and the engine are linked from the private folder,
# and the program that links them is given a run path to it.
set(_private_libs "-L\${privatelibdir} -Wl,-rpath,\${privatelibdir}")
project_pkg_config(Utility "The logging library of korvel and pyrelle" ""
  "${_private_libs} -lUtility" "-I\${includedir}/korvel/private")
project_pkg_config(korvel "Track records, subtitles, fonts and scripts for a video-conversion host"
  "Qt${QT_MAJOR_VERSION}Core Qt${QT_MAJOR_VERSION}Gui Utility${KORVEL_NAME_SUFFIX}"
  "-L\${libdir} -lkorvel${KORVEL_NAME_SUFFIX}" "-I\${includedir}")
project_pkg_config(pyrelle "Optical disc burning for a video-conversion host"
  "Qt${QT_MAJOR_VERSION}Core Utility${KORVEL_NAME_SUFFIX}"
  "-L\${libdir} -lpyrelle${KORVEL_NAME_SUFFIX}" "-I\${includedir}")
project_pkg_config(vso_hwe "The burning engine and its virtual writers (pyrelle/simulation.h)"
  "" "${_private_libs} -lvso_hwe" "-I\${includedir}")

foreach(pkg korvel pyrelle)
  set(PKG_NAME ${pkg})
  set(PKG_FIND_NAME ${pkg}${KORVEL_NAME_SUFFIX})
  set(_dest ${CMAKE_INSTALL_LIBDIR}/cmake/${PKG_FIND_NAME})
  install(EXPORT ${pkg}Targets NAMESPACE ${pkg}:: DESTINATION ${_dest} COMPONENT development)
  set(PKG_QT Qt${QT_MAJOR_VERSION})
  set(PKG_QT_VERSION ${_qt_min})
  string(REPLACE ";" " " PKG_QT_COMPONENTS "${QT_COMPONENTS_${pkg}}")
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake.in
    ${CMAKE_BINARY_DIR}/cmake/${PKG_FIND_NAME}Config.cmake INSTALL_DESTINATION ${_dest})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/${PKG_FIND_NAME}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/cmake/${PKG_FIND_NAME}Config.cmake
                ${CMAKE_BINARY_DIR}/cmake/${PKG_FIND_NAME}ConfigVersion.cmake
    DESTINATION ${_dest} COMPONENT development)
endforeach()

install(TARGETS korvel-cli pyrelle-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

include(cmake/DebianPackages.cmake)
