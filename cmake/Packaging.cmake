# cmake --install: the libraries, the public headers (with the generated
# version headers), one CMake package per library (find_package(korvel),
# find_package(pyrelle)) and one pkg-config file per library a host links
# (korvel, pyrelle, Utility, vso_hwe). The logging library comes with both
# packages; the conversion engine is a run-time module installed beside
# libkorvel.so, not a target to link; the burning engine is installed beside
# libpyrelle.so and is a target (pyrelle::vso_hwe) for hosts that drive its
# virtual writers through <pyrelle/simulation.h>.
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_BINARY_DIR}/include/korvel/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvel)
install(FILES ${PROJECT_BINARY_DIR}/include/pyrelle/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pyrelle)
# The virtual writers' control: hwe_sim.h includes "vso_hwe.h" beside it.
install(FILES ${PROJECT_SOURCE_DIR}/platform/include/hwe_sim.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pyrelle RENAME simulation.h)
install(FILES ${PROJECT_SOURCE_DIR}/platform/include/vso_hwe.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pyrelle)

install(TARGETS Utility EXPORT UtilityTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT UtilityTargets NAMESPACE Utility::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Utility)

install(TARGETS korvel EXPORT korvelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS convert LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS pyrelle vso_hwe EXPORT pyrelleTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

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
function(project_pkg_config name description requires libs)
  set(PC_NAME ${name})
  set(PC_DESCRIPTION ${description})
  set(PC_REQUIRES ${requires})
  set(PC_LIBS ${libs})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
project_pkg_config(Utility "The logging library of korvel and pyrelle" "" "-lUtility")
project_pkg_config(korvel "Track records, subtitles, fonts and scripts for a video-conversion host"
  "Qt${QT_MAJOR_VERSION}Core Qt${QT_MAJOR_VERSION}Gui Utility" "-lkorvel")
project_pkg_config(pyrelle "Optical disc burning for a video-conversion host"
  "Qt${QT_MAJOR_VERSION}Core Utility" "-lpyrelle")
project_pkg_config(vso_hwe "The burning engine and its virtual writers (pyrelle/simulation.h)"
  "" "-lvso_hwe")

foreach(pkg korvel pyrelle)
  install(EXPORT ${pkg}Targets NAMESPACE ${pkg}::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${pkg})
  set(PKG_NAME ${pkg})
  set(PKG_QT Qt${QT_MAJOR_VERSION})
  set(PKG_QT_VERSION ${_qt_min})
  string(REPLACE ";" " " PKG_QT_COMPONENTS "${QT_COMPONENTS_${pkg}}")
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake.in
    ${CMAKE_BINARY_DIR}/cmake/${pkg}Config.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${pkg})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/${pkg}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/cmake/${pkg}Config.cmake
                ${CMAKE_BINARY_DIR}/cmake/${pkg}ConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${pkg})
endforeach()

install(TARGETS korvel-cli pyrelle-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
