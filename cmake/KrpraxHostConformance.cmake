# SPDX-License-Identifier: MIT
# The host conformance kit, built against a platform:
#
#   krprax_add_host_conformance(NAME PLATFORM_TARGET ADAPTER source... [SOURCES source...]
#                               [LIBRARIES library...] [NO_TESTS])
#
# PLATFORM_TARGET implements the declarations of <krprax/host/...>; the ADAPTER sources define
# krprax::conformance::platformAdapter() for it (kit/PlatformAdapter.hpp). The program NAME
# runs every check and ends with "conformance: N of N behaviours hold"; each check is also
# registered with CTest as NAME.<suite>.<behaviour> unless NO_TESTS is given. The kit's
# sources are compiled once per project, whatever the number of programs.
#
# Where the kit and what it talks to (the collector library, a CONNECT proxy) are found:
#   KRPRAX_CONFORMANCE_KIT_DIR      kit/, adapter/
#   KRPRAX_CONFORMANCE_SUPPORT_DIR  support/ConnectProxy.*
#   target krprax_collector         the collector library (built from KRPRAX_CONFORMANCE_COLLECTOR_DIR
#                                   when the project has no such target)
# What the kit is built with (GoogleTest, Boost.Thread, the collector's libraries) and this
# system lacks is named in one line at configure, with the Debian packages that bring it.
include(GoogleTest)

function(krprax_add_host_conformance name platform)
  cmake_parse_arguments(PARSE_ARGV 2 KIT "NO_TESTS" "" "ADAPTER;SOURCES;LIBRARIES")
  if(NOT KIT_ADAPTER)
    message(FATAL_ERROR "krprax_add_host_conformance(${name}): ADAPTER names the platform's adapter sources")
  endif()
  if(NOT TARGET krprax_conformance_kit)
    krprax_conformance_require()
    if(NOT TARGET GTest::gmock)
      find_package(GTest REQUIRED)
    endif()
    find_package(Boost 1.74 REQUIRED COMPONENTS thread chrono system)
    if(NOT TARGET krprax_collector)
      krprax_conformance_collector()
    endif()
    file(GLOB kit CONFIGURE_DEPENDS ${KRPRAX_CONFORMANCE_KIT_DIR}/kit/*.cpp)
    add_library(krprax_conformance_kit OBJECT ${kit} ${KRPRAX_CONFORMANCE_SUPPORT_DIR}/support/ConnectProxy.cpp)
    target_include_directories(krprax_conformance_kit PUBLIC ${KRPRAX_CONFORMANCE_KIT_DIR}
      ${KRPRAX_CONFORMANCE_KIT_DIR}/kit ${KRPRAX_CONFORMANCE_SUPPORT_DIR})
    target_link_libraries(krprax_conformance_kit PUBLIC ${platform} krprax_collector
      GTest::gtest GTest::gmock Boost::thread Boost::chrono)
  endif()
  add_executable(${name} $<TARGET_OBJECTS:krprax_conformance_kit> ${KIT_ADAPTER} ${KIT_SOURCES})
  target_link_libraries(${name} PRIVATE krprax_conformance_kit ${platform} ${KIT_LIBRARIES})
  if(NOT KIT_NO_TESTS)
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 LABELS conformance ENVIRONMENT "KRPRAX_LOG_LEVELS=")
  endif()
endfunction()

# What the kit is built with, looked for before anything is required: whatever this system
# lacks is named in one line, with the Debian packages that bring it, rather than as the
# first missing package's error alone.
function(krprax_conformance_require)
  set(missing "")
  set(packages "")
  if(NOT TARGET GTest::gmock)
    find_package(GTest QUIET)
    if(NOT TARGET GTest::gmock)
      list(APPEND missing "GoogleTest and GoogleMock")
      list(APPEND packages libgtest-dev libgmock-dev)
    endif()
  endif()
  find_package(Boost 1.74 QUIET COMPONENTS thread chrono system)
  if(NOT Boost_FOUND)
    list(APPEND missing "Boost.Thread, Chrono and System")
    list(APPEND packages libboost-thread-dev libboost-chrono-dev libboost-system-dev)
  endif()
  if(NOT TARGET krprax_collector)
    # The collector library it checks an HTTP client against.
    foreach(need "OpenSSL;OpenSSL;libssl-dev" "SQLite3;SQLite;libsqlite3-dev" "PostgreSQL;libpq;libpq-dev"
                 "nlohmann_json;nlohmann-json;nlohmann-json3-dev" "EXPAT;Expat;libexpat1-dev")
      list(GET need 0 package)
      list(GET need 1 name)
      list(GET need 2 debian)
      find_package(${package} QUIET)
      if(NOT ${package}_FOUND)
        list(APPEND missing ${name})
        list(APPEND packages ${debian})
      endif()
    endforeach()
  endif()
  if(missing)
    list(JOIN missing ", " missing)
    list(JOIN packages " " packages)
    # The leading blank keeps CMake from wrapping the line.
    message(FATAL_ERROR " krprax_add_host_conformance: the kit needs ${missing}, which this system lacks "
                        "(on Debian: apt-get install ${packages})")
  endif()
endfunction()

# The collector library from its installed sources, for a project outside our tree.
function(krprax_conformance_collector)
  find_package(OpenSSL REQUIRED)
  find_package(SQLite3 REQUIRED)
  find_package(PostgreSQL REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(EXPAT REQUIRED)
  # With the XML gate it shares with the system and the platform (shared/xml/).
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${KRPRAX_CONFORMANCE_COLLECTOR_DIR}/collector/*.cpp
    ${KRPRAX_CONFORMANCE_COLLECTOR_DIR}/shared/*.cpp)
  add_library(krprax_collector STATIC ${sources})
  target_include_directories(krprax_collector PUBLIC ${KRPRAX_CONFORMANCE_COLLECTOR_DIR})
  # With the same Boost settings as the platform's headers (futures, placeholders).
  target_link_libraries(krprax_collector PUBLIC krprax::boost_config Boost::headers Boost::system Boost::thread
    OpenSSL::SSL OpenSSL::Crypto EXPAT::EXPAT SQLite::SQLite3 PostgreSQL::PostgreSQL nlohmann_json::nlohmann_json)
endfunction()
