# SPDX-License-Identifier: MIT
# What `cmake --install` puts in place and how `cpack` packages it. Four components, one
# Debian package each:
#   runtime  libkrprax-host1   the stand-in host platform, libkrprax_host.so.1
#   plugin   krprax-plugin     libkrprax_impl.so, in the private folder <libdir>/krprax
#   dev      libkrprax-dev     headers, the .so link, the CMake package, the pkg-config file
#   tools    krprax-tools      prax-host and prax-collector with their man pages
# Packages are built from a tree configured with -DCMAKE_INSTALL_PREFIX=/usr (scripts/package.sh),
# so that the multiarch library folder and the paths compiled in match where dpkg puts the files.
include(CMakePackageConfigHelpers)

set(KRPRAX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/krprax)
set(KRPRAX_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/krprax)
set(KRPRAX_PACKAGE_runtime libkrprax-host${PROJECT_VERSION_MAJOR})
set(KRPRAX_PACKAGE_plugin krprax-plugin)
set(KRPRAX_PACKAGE_dev libkrprax-dev)
set(KRPRAX_PACKAGE_tools krprax-tools)

# ---- files -------------------------------------------------------------------------------
# A consumer includes <krprax/host/...> and <krprax/platform/control.hpp> with only the
# prefix's include folder on its path.
set_target_properties(krprax_host PROPERTIES EXPORT_NAME host)
set_target_properties(krprax_boost_config PROPERTIES EXPORT_NAME boost_config)
install(TARGETS krprax_host krprax_boost_config EXPORT krpraxTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# A module for dlopen, not a library to link: no SONAME, outside the linker's folders. It
# finds libkrprax_host.so.1 one folder up when the prefix is not a system one.
set_target_properties(krprax_impl PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(TARGETS krprax_impl LIBRARY DESTINATION ${KRPRAX_INSTALL_PLUGINDIR} COMPONENT plugin)

install(TARGETS prax-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
# The configuration the man pages' examples serve.
install(FILES ${PROJECT_SOURCE_DIR}/tools/prax-collector/sample-config.xml
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KRPRAX_PACKAGE_tools} COMPONENT tools)
if(TARGET prax-collector)
  install(TARGETS prax-collector RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

file(GLOB KRPRAX_HOST_HEADERS ${PROJECT_SOURCE_DIR}/src/host/*.hpp)
install(FILES ${KRPRAX_HOST_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/krprax/host COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/platform/control.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/krprax/platform
  COMPONENT dev)

# The host conformance kit's sources, with the collector library and the CONNECT proxy it
# checks an HTTP client against, and krprax_add_host_conformance() to build it (dev).
set(KRPRAX_INSTALL_CONFORMANCEDIR ${CMAKE_INSTALL_DATADIR}/krprax/conformance)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tests/conformance/kit ${PROJECT_SOURCE_DIR}/tests/conformance/adapter
  DESTINATION ${KRPRAX_INSTALL_CONFORMANCEDIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/tests/support/ConnectProxy.hpp ${PROJECT_SOURCE_DIR}/tests/support/ConnectProxy.cpp
  DESTINATION ${KRPRAX_INSTALL_CONFORMANCEDIR}/support COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/collector DESTINATION ${KRPRAX_INSTALL_CONFORMANCEDIR}/collector
  COMPONENT dev FILES_MATCHING PATTERN "*.cpp" PATTERN "*.hpp")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/shared/xml ${PROJECT_SOURCE_DIR}/shared/secretFingerprint
  DESTINATION ${KRPRAX_INSTALL_CONFORMANCEDIR}/collector/shared
  COMPONENT dev FILES_MATCHING PATTERN "*.cpp" PATTERN "*.hpp")
install(FILES ${CMAKE_BINARY_DIR}/tools/collector/webPage.cpp
  DESTINATION ${KRPRAX_INSTALL_CONFORMANCEDIR}/collector/collector/web COMPONENT dev)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/KrpraxHostConformance.cmake DESTINATION ${KRPRAX_INSTALL_CMAKEDIR} COMPONENT dev)

install(EXPORT krpraxTargets NAMESPACE krprax:: DESTINATION ${KRPRAX_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/krpraxConfig.cmake.in
  ${CMAKE_BINARY_DIR}/generated/krpraxConfig.cmake
  INSTALL_DESTINATION ${KRPRAX_INSTALL_CMAKEDIR}
  PATH_VARS KRPRAX_INSTALL_PLUGINDIR KRPRAX_INSTALL_CONFORMANCEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/generated/krpraxConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/generated/krpraxConfig.cmake ${CMAKE_BINARY_DIR}/generated/krpraxConfigVersion.cmake
  DESTINATION ${KRPRAX_INSTALL_CMAKEDIR} COMPONENT dev)

# The pkg-config file and <krprax/platform/installation.hpp> (the module's file, for dlopen)
# name absolute paths of the prefix they are installed under, so they are written then.
get_target_property(KRPRAX_BOOST_DEFINITIONS krprax_boost_config INTERFACE_COMPILE_DEFINITIONS)
list(TRANSFORM KRPRAX_BOOST_DEFINITIONS PREPEND "-D")
list(JOIN KRPRAX_BOOST_DEFINITIONS " " KRPRAX_PC_DEFINITIONS)
install(CODE "
  set(KRPRAX_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(KRPRAX_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(KRPRAX_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(KRPRAX_PLUGINDIR \"${KRPRAX_INSTALL_PLUGINDIR}\")
  set(KRPRAX_VERSION \"${PROJECT_VERSION}\")
  set(KRPRAX_PC_DEFINITIONS \"${KRPRAX_PC_DEFINITIONS}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/writeInstalledPaths.cmake\")" COMPONENT dev)

# The example and how to build it, and beside it the conformance kit's, for the -dev
# package's users.
install(FILES ${PROJECT_SOURCE_DIR}/examples/minimalHost.cpp ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
  ${PROJECT_SOURCE_DIR}/examples/README.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KRPRAX_PACKAGE_dev}/examples COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/examples/conformance/CMakeLists.txt
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KRPRAX_PACKAGE_dev}/examples/conformance COMPONENT dev)

# ---- Debian documentation: man pages, copyright, changelog -------------------------------
# Debian wants them compressed with gzip -9n; made at configure time, they are static.
find_program(KRPRAX_GZIP gzip REQUIRED)
set(KRPRAX_DEBIAN_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}-1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "krprax developers <krprax@kavlor.example>")
set(KRPRAX_DEBIAN_DOC_DIR ${CMAKE_BINARY_DIR}/generated/debian)
file(MAKE_DIRECTORY ${KRPRAX_DEBIAN_DOC_DIR})
function(krprax_gzip source target)
  execute_process(COMMAND ${KRPRAX_GZIP} -9nc ${source} OUTPUT_FILE ${target} COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

foreach(page prax-host prax-collector)
  krprax_gzip(${PROJECT_SOURCE_DIR}/man/${page}.1 ${KRPRAX_DEBIAN_DOC_DIR}/${page}.1.gz)
  install(FILES ${KRPRAX_DEBIAN_DOC_DIR}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endforeach()

# The machine-readable copyright file carries the licence text of LICENSE, each line indented.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE KRPRAX_LICENSE_TEXT)
string(REGEX REPLACE "^MIT License\n\nCopyright [^\n]*\n\n" "" KRPRAX_LICENSE_TEXT "${KRPRAX_LICENSE_TEXT}")
string(STRIP "${KRPRAX_LICENSE_TEXT}" KRPRAX_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" KRPRAX_LICENSE_TEXT "${KRPRAX_LICENSE_TEXT}")
string(REPLACE "\n" "\n " KRPRAX_LICENSE_TEXT "${KRPRAX_LICENSE_TEXT}")
file(WRITE ${KRPRAX_DEBIAN_DOC_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: krprax\n"
  "Upstream-Contact: ${CPACK_DEBIAN_PACKAGE_MAINTAINER}\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 The krprax authors\n"
  "License: MIT\n"
  " ${KRPRAX_LICENSE_TEXT}\n")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.Debian.in ${KRPRAX_DEBIAN_DOC_DIR}/changelog.Debian @ONLY)
krprax_gzip(${KRPRAX_DEBIAN_DOC_DIR}/changelog.Debian ${KRPRAX_DEBIAN_DOC_DIR}/changelog.Debian.gz)
# The Debian changelog and lintian overrides go into the packages only: cpack installs each
# component by name, which is what EXCLUDE_FROM_ALL leaves them to; `cmake --install` of the
# whole tree into a prefix skips them.
foreach(component runtime plugin dev tools)
  set(package ${KRPRAX_PACKAGE_${component}})
  install(FILES ${KRPRAX_DEBIAN_DOC_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component})
  install(FILES ${KRPRAX_DEBIAN_DOC_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
  # Built with -D_FORTIFY_SOURCE=2 like the rest (the package test checks every compile
  # command), the module makes no libc call whose buffer size the compiler knows, so none
  # becomes a checked variant and lintian cannot tell fortification from its absence. (The
  # platform has such calls, the request journal's formatting among them, so it needs none.)
  set(fortify_false_positive "")
  if(component STREQUAL "plugin")
    set(fortify_false_positive "usr/lib/*/krprax/libkrprax_impl.so")
  endif()
  set(fortify_override "")
  if(fortify_false_positive)
    set(fortify_override "# Fortified at build time; no call of a known buffer size to check.\n${package}: hardening-no-fortify-functions [${fortify_false_positive}]\n")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides.in ${KRPRAX_DEBIAN_DOC_DIR}/overrides/${package} @ONLY)
  install(FILES ${KRPRAX_DEBIAN_DOC_DIR}/overrides/${package}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# ---- cpack -G DEB ------------------------------------------------------------------------
set(CPACK_PACKAGE_NAME krprax)
set(CPACK_PACKAGE_VENDOR "The krprax authors")
set(CPACK_PACKAGE_CONTACT "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime plugin dev tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SOURCE krprax)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://krprax.kavlor.example/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's own libraries are found in the build folder; they have no shlibs entry there,
# so each package names them itself below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# The runtime library's shlibs entry is written here: CPack's own would warn about the
# plugin, which has no SONAME by design (a module for dlopen).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
file(WRITE ${KRPRAX_DEBIAN_DOC_DIR}/shlibs
  "libkrprax_host ${PROJECT_VERSION_MAJOR} ${KRPRAX_PACKAGE_runtime} (>= ${KRPRAX_DEBIAN_VERSION})\n")
set(KRPRAX_SAME_VERSION "(= ${KRPRAX_DEBIAN_VERSION})")
foreach(component runtime plugin dev tools)
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${KRPRAX_PACKAGE_${component}})
endforeach()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "stand-in host platform of the krprax usage-data library
The host interfaces the krprax usage-data collection module calls (message
exchange, settings store, HTTP client over libcurl, proxy provider, loggers,
text conversions, front end, product facts, preferences, error and warning
notifications), for hosts that have no platform of their own.")
# The runtime library's symbols file, written whenever the library is linked, where dpkg-gensymbols is.
find_program(KRPRAX_DPKG_GENSYMBOLS dpkg-gensymbols)
if(KRPRAX_DPKG_GENSYMBOLS)
  set(KRPRAX_SYMBOLS_FILE ${KRPRAX_DEBIAN_DOC_DIR}/symbols)
  add_custom_command(OUTPUT ${KRPRAX_SYMBOLS_FILE}
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:krprax_host> -DPACKAGE=${KRPRAX_PACKAGE_runtime}
      -DVERSION=${CPACK_PACKAGE_VERSION} -DDEV_PACKAGE=${KRPRAX_PACKAGE_dev} -DOUTPUT=${KRPRAX_SYMBOLS_FILE}
      -P ${CMAKE_CURRENT_LIST_DIR}/debian/writeSymbols.cmake
    DEPENDS krprax_host ${CMAKE_CURRENT_LIST_DIR}/debian/writeSymbols.cmake
    COMMENT "Writing the symbols file of ${KRPRAX_PACKAGE_runtime}" VERBATIM)
  add_custom_target(krprax_host_symbols ALL DEPENDS ${KRPRAX_SYMBOLS_FILE})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers
    ${KRPRAX_DEBIAN_DOC_DIR}/shlibs ${KRPRAX_SYMBOLS_FILE})
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers
    ${KRPRAX_DEBIAN_DOC_DIR}/shlibs)
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_PLUGIN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PLUGIN_PACKAGE_DEPENDS "${KRPRAX_PACKAGE_runtime} ${KRPRAX_SAME_VERSION}")
set(CPACK_DEBIAN_PLUGIN_DESCRIPTION "krprax usage-data collection module, loaded with dlopen
A host hands it session starts and stops, unhandled errors, warnings,
start-up timings and function-usage notices without waiting; one worker
thread posts them as XML event documents over HTTPS to a collection service
and fetches server-side configuration into the host's settings.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "${KRPRAX_PACKAGE_runtime} ${KRPRAX_SAME_VERSION}, ${KRPRAX_PACKAGE_plugin} ${KRPRAX_SAME_VERSION}, libboost-dev (>= 1.74)")
# What building the host conformance kit needs beyond the headers: GoogleTest, and what the
# collector library it checks an HTTP client against is built with.
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS
  "libgtest-dev, libgmock-dev, libssl-dev, libsqlite3-dev, libpq-dev, nlohmann-json3-dev, libexpat1-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION "development files of the krprax usage-data library
Headers of the host interfaces (<krprax/host/...>) and of the stand-in
platform's control (<krprax/platform/control.hpp>), the link to the platform
library, a CMake package (find_package(krprax)) and a pkg-config file; and the
host conformance kit's sources with krprax_add_host_conformance(), which checks
a platform against what the library relies on.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
  "${KRPRAX_PACKAGE_runtime} ${KRPRAX_SAME_VERSION}, ${KRPRAX_PACKAGE_plugin} ${KRPRAX_SAME_VERSION}")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "sample host and local collector for the krprax usage-data library
prax-host loads the collection module the way a real front end does and plays
a user session through it; prax-collector is a local HTTPS collection and
configuration service that shows what the module sent.")

# CPack writes postinst/postrm scripts that call ldconfig into any package with a library
# under /usr/lib and has no switch against it; Debian wants the trigger above instead.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/dropLdconfigScripts.cmake)
include(CPack)
