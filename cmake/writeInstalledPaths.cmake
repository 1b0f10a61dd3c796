# SPDX-License-Identifier: MIT
# Run at install time (install(CODE)), when the prefix is known: `cmake --install --prefix DIR`
# and the packages (prefix /usr, staged under DESTDIR) each get files naming their own
# absolute, normalised paths. Expects KRPRAX_SOURCE_DIR, KRPRAX_INCLUDEDIR, KRPRAX_LIBDIR,
# KRPRAX_PLUGINDIR (relative to the prefix), KRPRAX_VERSION and KRPRAX_PC_DEFINITIONS.
cmake_path(SET prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/$" "\\1" prefix "${prefix}")
foreach(folder INCLUDEDIR LIBDIR PLUGINDIR)
  cmake_path(APPEND prefix "${KRPRAX_${folder}}" OUTPUT_VARIABLE KRPRAX_FULL_${folder})
  cmake_path(NORMAL_PATH KRPRAX_FULL_${folder})
endforeach()
set(KRPRAX_IMPL_FILE ${KRPRAX_FULL_PLUGINDIR}/libkrprax_impl.so)

set(staged "$ENV{DESTDIR}")
foreach(pair "installation.hpp.in;${KRPRAX_FULL_INCLUDEDIR}/krprax/platform/installation.hpp"
             "krprax.pc.in;${KRPRAX_FULL_LIBDIR}/pkgconfig/krprax.pc")
  list(GET pair 0 template)
  list(GET pair 1 target)
  message(STATUS "Installing: ${staged}${target}")
  configure_file(${KRPRAX_SOURCE_DIR}/cmake/${template} ${staged}${target} @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${staged}${target})
endforeach()
