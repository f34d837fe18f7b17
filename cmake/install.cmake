# What `cmake --install` puts under the prefix: the library with its
# soname, the header, a pkg-config file, a CMake package (vexor::vexor),
# the vexor and tarvik programs and the man pages.
include(CMakePackageConfigHelpers)

install(TARGETS vexor EXPORT vexorTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/vexor.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET vexor_cli)
  install(TARGETS vexor_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET tarvik)
  # Beside the DLL on Windows; on Linux in libexec/vexor/, where the library
  # looks from its own folder, and its man page with the others.
  if(WIN32)
    install(TARGETS tarvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  else()
    install(TARGETS tarvik RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vexor)
  endif()
endif()
if(TARGET vexor_cli AND NOT WIN32)
  # The installed command finds the installed library.
  file(RELATIVE_PATH VEXOR_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(vexor_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${VEXOR_BIN_TO_LIB}")
endif()
# vexor(1) is made from tools/vexor/vexor.1.in with the commands' help texts.
if(TARGET vexor_cli)
  install(FILES ${PROJECT_BINARY_DIR}/man/vexor.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/tools/tarvik/tarvik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/include/vexor.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

set(VEXOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vexor)
install(EXPORT vexorTargets NAMESPACE vexor:: DESTINATION ${VEXOR_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vexorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vexorConfig.cmake INSTALL_DESTINATION ${VEXOR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vexorConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vexorConfig.cmake ${PROJECT_BINARY_DIR}/vexorConfigVersion.cmake
  DESTINATION ${VEXOR_CMAKE_DIR})

# pkg-config: the prefix is the one chosen at install time, so the file is
# made then, from the installed layout.
configure_file(${PROJECT_SOURCE_DIR}/cmake/vexor.pc.in ${PROJECT_BINARY_DIR}/vexor.pc.in @ONLY)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  file(READ \"${PROJECT_BINARY_DIR}/vexor.pc.in\" text)
  string(REPLACE \"%PREFIX%\" \"\${prefix}\" text \"\${text}\")
  file(WRITE \"${PROJECT_BINARY_DIR}/vexor.pc\" \"\${text}\")
")
install(FILES ${PROJECT_BINARY_DIR}/vexor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
