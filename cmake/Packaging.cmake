# cmake --install: the libraries, the public headers and one CMake package per
# library (find_package(korvel), find_package(pyrelle)); the logging stand-in
# comes with both.
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(TARGETS Utility EXPORT UtilityTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT UtilityTargets NAMESPACE Utility::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Utility)

foreach(pkg korvel pyrelle)
  if(TARGET ${pkg})
    install(TARGETS ${pkg} EXPORT ${pkg}Targets
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    # The engine a package's library loads beside it at run time: a file,
    # not a target to link.
    if(pkg STREQUAL "korvel" AND TARGET convert)
      install(TARGETS convert LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    endif()
    if(pkg STREQUAL "pyrelle" AND TARGET vso_hwe)
      install(TARGETS vso_hwe LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    endif()
    install(EXPORT ${pkg}Targets NAMESPACE ${pkg}::
      DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${pkg})
    set(PKG_NAME ${pkg})
    configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake.in
      ${CMAKE_BINARY_DIR}/cmake/${pkg}Config.cmake
      INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${pkg})
    write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/${pkg}ConfigVersion.cmake
      VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
    install(FILES ${CMAKE_BINARY_DIR}/cmake/${pkg}Config.cmake
                  ${CMAKE_BINARY_DIR}/cmake/${pkg}ConfigVersion.cmake
      DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${pkg})
  endif()
endforeach()

foreach(prog korvel-cli pyrelle-cli)
  if(TARGET ${prog})
    install(TARGETS ${prog} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
