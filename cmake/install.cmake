# What `cmake --install` puts in place and how `cpack` packages it: the library a host
# loads with dlopen, the stand-in platform with its headers, the two programs, a CMake
# package (find_package(krprax)) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(KRPRAX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/krprax)

# A consumer includes <krprax/host/...> and <krprax/platform/control.hpp>; the headers
# themselves include "host/...", hence both folders.
set_target_properties(krprax_host PROPERTIES EXPORT_NAME host)
set_target_properties(krprax_boost_config PROPERTIES EXPORT_NAME boost_config)
install(TARGETS krprax_host krprax_boost_config EXPORT krpraxTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# Found next to libkrprax_host.so when a host dlopens it.
set_target_properties(krprax_impl PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS krprax_impl LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(TARGETS prax-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET prax-collector)
  install(TARGETS prax-collector RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

file(GLOB KRPRAX_HOST_HEADERS ${PROJECT_SOURCE_DIR}/src/host/*.hpp)
install(FILES ${KRPRAX_HOST_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/krprax/host)
install(FILES ${PROJECT_SOURCE_DIR}/platform/control.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/krprax/platform)

install(EXPORT krpraxTargets NAMESPACE krprax:: DESTINATION ${KRPRAX_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/krpraxConfig.cmake.in
  ${CMAKE_BINARY_DIR}/generated/krpraxConfig.cmake
  INSTALL_DESTINATION ${KRPRAX_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/generated/krpraxConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/generated/krpraxConfig.cmake ${CMAKE_BINARY_DIR}/generated/krpraxConfigVersion.cmake
  DESTINATION ${KRPRAX_INSTALL_CMAKEDIR})

# pkg-config: the prefix is taken from the file's own place, so the package stays relocatable.
file(RELATIVE_PATH KRPRAX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" KRPRAX_PC_TO_PREFIX "${KRPRAX_PC_TO_PREFIX}")
get_target_property(KRPRAX_BOOST_DEFINITIONS krprax_boost_config INTERFACE_COMPILE_DEFINITIONS)
list(TRANSFORM KRPRAX_BOOST_DEFINITIONS PREPEND "-D")
list(JOIN KRPRAX_BOOST_DEFINITIONS " " KRPRAX_PC_DEFINITIONS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/krprax.pc.in ${CMAKE_BINARY_DIR}/generated/krprax.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/generated/krprax.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# cpack -G DEB in a build folder.
set(CPACK_PACKAGE_NAME krprax)
set(CPACK_PACKAGE_VENDOR "krprax developers")
set(CPACK_PACKAGE_CONTACT "krprax developers <krprax@kavlor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Usage-data collection library, stand-in host platform, sample host and local collector")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "krprax developers <krprax@kavlor.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's own libraries are found by their RUNPATH, not through the system's list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
