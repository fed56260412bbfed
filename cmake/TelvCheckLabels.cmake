# Checks that every test of a GoogleTest executable is registered with CTest
# under each of its labels: the executable's own list (--gtest_list_tests)
# against `ctest -N -V -L '^<label>$'` (each test's command names its executable).
#   cmake -DEXE=<exe> -DENV=<VAR=value|...> -DLABELS=<l1|l2|...> -DCTEST=<ctest>
#         -DBUILD_DIR=<dir> -P TelvCheckLabels.cmake
# (lists separated by '|', which passes through a test's command unchanged)

string(REPLACE "|" ";" ENV "${ENV}")
string(REPLACE "|" ";" LABELS "${LABELS}")

execute_process(COMMAND /usr/bin/env ${ENV} ${EXE} --gtest_list_tests
  OUTPUT_VARIABLE _list RESULT_VARIABLE _rc TIMEOUT 60)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${_rc})")
endif()

# "Suite." lines open a suite, indented lines name its tests; a comment
# ("  # GetParam() = ...") follows a parameterised name.
string(REPLACE ";" "\\;" _list "${_list}")
string(REPLACE "\n" ";" _lines "${_list}")
set(_names "")
set(_suite "")
foreach(_line IN LISTS _lines)
  string(REGEX REPLACE "  #.*$" "" _line "${_line}")
  if(_line MATCHES "^([^ ].*\\.)$")
    set(_suite "${CMAKE_MATCH_1}")
  elseif(_line MATCHES "^  ([^ ]+) *$")
    list(APPEND _names "${_suite}${CMAKE_MATCH_1}")
  endif()
endforeach()
list(LENGTH _names _count)
if(_count EQUAL 0)
  message(FATAL_ERROR "${EXE} lists no tests")
endif()

# The tests of the executable under a label, by their commands (ctest -N -V
# shows each one): the name after --gtest_filter is the test's own name, also
# for typed tests, whose CTest names are spelled otherwise.
set(_failed FALSE)
set(_marker "\"${EXE}\" \"--gtest_filter=")
string(LENGTH "${_marker}" _marker_length)
foreach(_label IN LISTS LABELS)
  execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} -N -V -L "^${_label}$"
    OUTPUT_VARIABLE _ctest RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "ctest -N -L '^${_label}$' failed (${_rc})")
  endif()
  string(REPLACE ";" "\\;" _ctest "${_ctest}")
  string(REPLACE "\n" ";" _ctest_lines "${_ctest}")
  set(_listed "")
  foreach(_line IN LISTS _ctest_lines)
    string(FIND "${_line}" "${_marker}" _at)
    if(_at GREATER -1)
      math(EXPR _from "${_at} + ${_marker_length}")
      string(SUBSTRING "${_line}" ${_from} -1 _rest)
      string(FIND "${_rest}" "\"" _end)
      string(SUBSTRING "${_rest}" 0 ${_end} _name)
      list(APPEND _listed "${_name}")
    endif()
  endforeach()
  set(_missing 0)
  set(_first "")
  foreach(_n IN LISTS _names)
    list(FIND _listed "${_n}" _i)
    if(_i EQUAL -1)
      math(EXPR _missing "${_missing} + 1")
      if(NOT _first)
        set(_first "${_n}")
      endif()
    endif()
  endforeach()
  list(LENGTH _listed _listed_count)
  if(_missing GREATER 0 OR NOT _listed_count EQUAL _count)
    message(SEND_ERROR "label '${_label}': ${_listed_count} tests of ${EXE} listed, ${_count} in the executable, "
                       "${_missing} of them missing (first: ${_first})")
    set(_failed TRUE)
  else()
    message(STATUS "label '${_label}': all ${_count} tests of ${EXE} listed")
  endif()
endforeach()
if(_failed)
  message(FATAL_ERROR "tests missing from their labels")
endif()
