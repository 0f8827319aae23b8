# Installs the programs, the host SDK with its headers, the module header, a CMake package and a
# pkg-config file each for module authors and for hosts.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(vorn_module PROPERTIES EXPORT_NAME module)
set_target_properties(vorn_host PROPERTIES EXPORT_NAME host)
set_target_properties(vorn_base PROPERTIES EXPORT_NAME base)
set_target_properties(vorn_transport PROPERTIES EXPORT_NAME transport)
set_target_properties(vorn_protocol PROPERTIES EXPORT_NAME protocol)
set_target_properties(vorn_containment PROPERTIES EXPORT_NAME containment)
set_target_properties(vorn_documents PROPERTIES EXPORT_NAME documents)
target_include_directories(vorn_host PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS VornRemote RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET vorn-run)
  install(TARGETS vorn-run vorn-trace vorn-replay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${VORN_RUN_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(TARGETS vorn_module vorn_host vorn_base vorn_transport vorn_protocol vorn_containment vorn_documents
  EXPORT VornRemoteTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/vorn/module.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vorn)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/vorn/host DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vorn)

install(EXPORT VornRemoteTargets NAMESPACE vorn:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VornRemote)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VornRemoteConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VornRemoteConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VornRemote
  PATH_VARS CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VornRemoteConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VornRemoteConfig.cmake ${PROJECT_BINARY_DIR}/VornRemoteConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/VornModule.cmake ${PROJECT_SOURCE_DIR}/cmake/vorn-module.map
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VornRemote)
# The module author's kit: the export map above, and the helpers vorn_add_module(... SUPPORT ...)
# compiles in, with their header (also for builds without CMake).
install(FILES ${PROJECT_SOURCE_DIR}/examples/common/example_support.h ${PROJECT_SOURCE_DIR}/examples/common/example_support.c
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VornRemote/support)

# Relative to the .pc file, so that the installed tree can be moved (or installed with --prefix).
file(RELATIVE_PATH VORN_PC_TO_PREFIX "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
# The system libraries a static host SDK needs beside its own.
if(WIN32)
  set(VORN_PC_SYSTEM_LIBS "-lbcrypt -lws2_32 -liphlpapi -ladvapi32")
else()
  set(VORN_PC_SYSTEM_LIBS "-lpthread -lrt")
endif()
foreach(package vorn-module vorn-host)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${package}.pc.in ${PROJECT_BINARY_DIR}/${package}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${package}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
