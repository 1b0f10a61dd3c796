# SPDX-License-Identifier: MIT
# Deployment values, agreed with the services the library reports to. Change them with
# -D at configure time; docs/embedding.md lists them.
set(KRPRAX_UDC_BASE_URL "https://udc.kavlor.example/udc/service/v1" CACHE STRING
    "Built-in base URL of the collection service (overridden at run time by KR_WS_UDC_OVERRIDE)")
set(KRPRAX_PRAX_BASE_URL "https://prax.kavlor.example/praxws/service/v1" CACHE STRING
    "Built-in base URL of the configuration service (overridden at run time by KR_WS_PRAX_OVERRIDE)")
set(KRPRAX_EVENTS_NAMESPACE "com.kavlor.udc.events" CACHE STRING
    "Namespace identifier of the event envelope")
set(KRPRAX_CLIENT_KEY_FILE "${CMAKE_INSTALL_FULL_SYSCONFDIR}/krprax/prax-client-key" CACHE STRING
    "File holding the configuration service's client key (overridden at run time by KR_WS_PRAX_CLIENT_KEY_FILE)")
set(KRPRAX_COLLECTION_POLICY_FILE "/etc/krprax/collection.conf" CACHE STRING
    "The administrator's file that can turn collection off on the machine (collect = no)")
set(KRPRAX_RELATIVE_PATH "${CMAKE_INSTALL_LIBDIR}/krprax/libkrprax_impl.so" CACHE STRING
    "Path of the library relative to the installation folder")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.hpp.in ${CMAKE_BINARY_DIR}/generated/krprax_build_config.hpp @ONLY)
add_library(krprax_build_config INTERFACE)
target_include_directories(krprax_build_config INTERFACE ${CMAKE_BINARY_DIR}/generated)
