# Installation: the library, its headers, a CMake package exporting the
# namespaced target vestrik::vestrik, and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS vestrik EXPORT vestrikTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/vestrik.h ${PROJECT_SOURCE_DIR}/include/vestrik_disk.h
  ${PROJECT_SOURCE_DIR}/include/vestrik_plugin.h ${PROJECT_SOURCE_DIR}/include/vestrik_drivecode.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The drive's side of the link, for programs of one's own (ca65 sources).
install(FILES ${PROJECT_SOURCE_DIR}/drivecode/common.inc ${PROJECT_SOURCE_DIR}/drivecode/link.inc
  ${PROJECT_SOURCE_DIR}/drivecode/program.inc ${PROJECT_SOURCE_DIR}/drivecode/disk.inc
  ${PROJECT_SOURCE_DIR}/cmake/drive_program.cfg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/vestrik/drivecode)

install(EXPORT vestrikTargets
  NAMESPACE vestrik::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vestrik)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vestrikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vestrikConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vestrik)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vestrikConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vestrikConfig.cmake ${PROJECT_BINARY_DIR}/vestrikConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vestrik)

file(RELATIVE_PATH VESTRIK_PC_RELATIVE_PREFIX
  "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" VESTRIK_PC_RELATIVE_PREFIX "${VESTRIK_PC_RELATIVE_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vestrik.pc.in ${PROJECT_BINARY_DIR}/vestrik.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vestrik.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
