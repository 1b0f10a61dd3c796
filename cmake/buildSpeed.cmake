# SPDX-License-Identifier: MIT
# Build speed on small machines (CI has two cores). Neither option changes what is checked:
# the same sources are compiled with the same warnings, -Werror and sanitizers.

# Debug information as line tables only: enough for stack traces, sanitizer reports and
# profiles, not for looking at variables in a debugger; each compile takes about a quarter
# less. GCC and clang both read -g1 so, and the last -g option given wins.
option(KRPRAX_LINE_TABLES_ONLY "Debug information as line tables only (-g1)" OFF)
if(KRPRAX_LINE_TABLES_ONLY)
  add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
endif()

# Most of a source's compile time here goes into reading the same Boost, GoogleTest and
# host-interface headers (every platform source starts with the whole host interface), so
# the sources of a target are compiled in batches of CMake's unity build, which read them
# once. src/ stays one object per source: its sources are small, and in batches the library
# built slower on two cores (68 s against 55 s). Sources of one batch share a translation unit, so two of them must not
# define the same name at namespace scope, not even in an anonymous namespace.
option(KRPRAX_UNITY_BUILD "Compile the sources of every folder but src/ in batches" ON)

# Sources compiled on their own, by file name. GCC takes a source included into a batch for a
# header and then warns where a class of it holds a type of its anonymous namespace
# (-Wsubobject-linkage).
set(KRPRAX_UNITY_EXCLUDED LogCapture.cpp)

# The targets of a folder and of the folders below it.
function(krprax_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    krprax_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once every target is defined.
function(krprax_batch_sources)
  if(NOT KRPRAX_UNITY_BUILD)
    return()
  endif()
  get_property(dirs DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  list(REMOVE_ITEM dirs ${PROJECT_SOURCE_DIR}/src)
  foreach(dir IN LISTS dirs)
    krprax_targets_below(${dir} targets)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
        get_target_property(target_dir ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        foreach(source IN LISTS sources)
          get_filename_component(name ${source} NAME)
          if(name IN_LIST KRPRAX_UNITY_EXCLUDED)
            get_filename_component(source ${source} ABSOLUTE BASE_DIR ${target_dir})
            set_source_files_properties(${source} DIRECTORY ${target_dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
endfunction()
