# SPDX-License-Identifier: MIT
# Debian's hardening flags, as `dpkg-buildflags` gives them with every hardening feature on
# (fortified libc calls, stack protector, format-string checks, full RELRO, immediate
# binding), for every build: the packages, and the optimised builds the README's commands
# make. Without dpkg-buildflags the same set as Debian 12 gives it. Only the hardening
# flags are taken: optimisation and debug information stay the build type's.
# The sanitizer and fuzzer builds, which are never shipped, keep to their own instrumentation:
# fortified calls would hide buffers from their interceptors.
option(KRPRAX_HARDENING "Build with Debian's hardening flags" ON)
if(NOT KRPRAX_HARDENING OR NOT KRPRAX_SANITIZE STREQUAL "" OR KRPRAX_BUILD_FUZZERS)
  return()
endif()

set(KRPRAX_HARDENING_COMPILE -fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2)
set(KRPRAX_HARDENING_LINK -Wl,-z,relro -Wl,-z,now)
find_program(KRPRAX_DPKG_BUILDFLAGS dpkg-buildflags)
if(KRPRAX_DPKG_BUILDFLAGS)
  set(KRPRAX_HARDENING_COMPILE "")
  set(KRPRAX_HARDENING_LINK "")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
        ${KRPRAX_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag IN LISTS flags)
      if(flag MATCHES "^-Wl,-z,")
        list(APPEND KRPRAX_HARDENING_LINK ${flag})
      elseif(flag MATCHES "^(-fstack-protector|-fstack-clash-protection|-fcf-protection|-Wformat|-Werror=format-security|-D_FORTIFY_SOURCE=)")
        list(APPEND KRPRAX_HARDENING_COMPILE ${flag})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES KRPRAX_HARDENING_COMPILE)
endif()

# Fortification needs the optimiser: an unoptimised (Debug) build would only warn.
set(KRPRAX_FORTIFY ${KRPRAX_HARDENING_COMPILE})
list(FILTER KRPRAX_FORTIFY INCLUDE REGEX "^-D_FORTIFY_SOURCE=")
list(FILTER KRPRAX_HARDENING_COMPILE EXCLUDE REGEX "^-D_FORTIFY_SOURCE=")
add_compile_options(${KRPRAX_HARDENING_COMPILE})
foreach(flag IN LISTS KRPRAX_FORTIFY)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:${flag}>)
endforeach()
add_link_options(${KRPRAX_HARDENING_LINK})
message(STATUS "Hardening: ${KRPRAX_HARDENING_COMPILE} ${KRPRAX_FORTIFY} ${KRPRAX_HARDENING_LINK}")
