# SPDX-License-Identifier: MIT
option(KRPRAX_WERROR "Treat compiler warnings as errors" OFF)
option(KRPRAX_BUILD_TESTS "Build the test suite" ON)
option(KRPRAX_BUILD_BENCHMARKS "Build the benchmarks" ON)
option(KRPRAX_BUILD_FUZZERS "Build the libFuzzer targets (needs clang)" OFF)
option(KRPRAX_PLAIN_EXCHANGE "Build the stand-in platform with the plain exchange (mutex, deque, condition variable)" OFF)
set(KRPRAX_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (ASan+UBSan) or 'thread'")

add_compile_options(-Wall -Wextra -Wpedantic)
if(KRPRAX_WERROR)
  add_compile_options(-Werror)
endif()

# GCC 12's flow analysis gives false maybe-uninitialized warnings inside standard and
# Boost headers once sanitizer instrumentation is inlined (std::regex, Signals2, optional),
# and warns about std::atomic_thread_fence (used by Asio) under ThreadSanitizer. Neither
# concerns this code; plain builds keep both warnings.
if(NOT KRPRAX_SANITIZE STREQUAL "" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-maybe-uninitialized $<$<STREQUAL:${KRPRAX_SANITIZE},thread>:-Wno-tsan>)
endif()

# The sanitizer builds are compiled at -O1, as the sanitizers' own documentation advises:
# every check stays, reports keep their frames, and GCC takes about half the time that
# -O2 costs it with ASan and UBSan instrumentation (the last -O given wins).
if(NOT KRPRAX_SANITIZE STREQUAL "")
  add_compile_options($<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endif()
if(KRPRAX_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KRPRAX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KRPRAX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KRPRAX_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Both libraries keep per-thread state that every event touches; TLS descriptors make such
# an access from a shared library a few instructions instead of a __tls_get_addr call.
# (Clang 14 does not know the option.)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-mtls-dialect=gnu2)
endif()
