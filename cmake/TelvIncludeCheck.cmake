# Refuses include roots that offer the same relative header: with two such
# roots the first one on a target's include path silently wins.
#
#   telv_check_include_roots(<root>...)
#       Fails the configuration, naming the header and both roots as given,
#       when two of the given folders hold a header (.h, .hpp) under the same
#       relative path. A relative root lies below the current source folder
#       (in script mode: the working folder).
#   telv_check_project_include_roots()
#       The same for every include folder of the project's targets that lies in
#       the source or build tree (system folders are left alone).
#   cmake -DTELV_INCLUDE_ROOTS="<root>;<root>..." -P TelvIncludeCheck.cmake
#       The check on its own, as the tests run it.

function(telv_check_include_roots)
  set(_roots ${ARGN})
  list(REMOVE_DUPLICATES _roots)
  foreach(_root IN LISTS _roots)
    cmake_path(ABSOLUTE_PATH _root BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE _dir)
    if(NOT IS_DIRECTORY "${_dir}")
      continue()
    endif()
    file(GLOB_RECURSE _hdrs FOLLOW_SYMLINKS RELATIVE "${_dir}" "${_dir}/*.h" "${_dir}/*.hpp")
    foreach(_h IN LISTS _hdrs)
      string(MAKE_C_IDENTIFIER "${_h}" _key)
      if(DEFINED _owner_${_key})
        message(FATAL_ERROR "Two include roots offer the header \"${_h}\": ${_owner_${_key}} and ${_root}. "
                            "Include it by its library name and keep a single root.")
      endif()
      set(_owner_${_key} "${_root}")
    endforeach()
  endforeach()
endfunction()

function(_telv_collect_include_roots dir out)
  set(_roots "")
  get_property(_targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t IN LISTS _targets)
    get_target_property(_type ${_t} TYPE)
    set(_props INTERFACE_INCLUDE_DIRECTORIES)
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND _props INCLUDE_DIRECTORIES)
    endif()
    foreach(_p IN LISTS _props)
      get_target_property(_dirs ${_t} ${_p})
      if(_dirs)
        foreach(_d IN LISTS _dirs)
          if(_d MATCHES "^\\$<BUILD_INTERFACE:(.*)>$")
            set(_d "${CMAKE_MATCH_1}")
          endif()
          if(_d MATCHES "\\$<")
            continue()
          endif()
          cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${_d}" NORMALIZE _in_source)
          cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${_d}" NORMALIZE _in_build)
          if(_in_source OR _in_build)
            list(APPEND _roots "${_d}")
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
  get_property(_subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(_s IN LISTS _subdirs)
    _telv_collect_include_roots("${_s}" _sub)
    list(APPEND _roots ${_sub})
  endforeach()
  set(${out} ${_roots} PARENT_SCOPE)
endfunction()

function(telv_check_project_include_roots)
  _telv_collect_include_roots("${CMAKE_SOURCE_DIR}" _roots)
  list(REMOVE_DUPLICATES _roots)
  telv_check_include_roots(${_roots})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED TELV_INCLUDE_ROOTS)
  telv_check_include_roots(${TELV_INCLUDE_ROOTS})
  message(STATUS "No header is offered by two include roots.")
endif()
