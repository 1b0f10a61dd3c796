# SPDX-License-Identifier: MIT
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS thread chrono system date_time iostreams log log_setup locale)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(EXPAT REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
if(KRPRAX_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KRPRAX_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Settings every translation unit of the project and of its users must agree on.
add_library(krprax_boost_config INTERFACE)
# BOOST_BIND_GLOBAL_PLACEHOLDERS: Boost 1.74 headers (PropertyTree JSON, Asio) still include the
# old bind header, which otherwise prints a deprecation note into every build.
target_compile_definitions(krprax_boost_config INTERFACE
  BOOST_THREAD_PROVIDES_FUTURE BOOST_LOG_DYN_LINK BOOST_BIND_GLOBAL_PLACEHOLDERS)
target_link_libraries(krprax_boost_config INTERFACE Boost::headers Threads::Threads)
