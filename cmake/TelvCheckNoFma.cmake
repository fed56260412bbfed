# Run as a test: cmake -DOBJDUMP=... -DFILE=<library> -P TelvCheckNoFma.cmake
# Fails when the library holds a fused multiply-add instruction. The build
# keeps every multiply and add apart (-ffp-contract=off), so that kernels
# compiled for the wider vector units give the same bits as the baseline.
if(NOT OBJDUMP OR NOT EXISTS "${OBJDUMP}")
  message(FATAL_ERROR "objdump is missing: cannot check ${FILE} for fused multiply-add instructions")
endif()
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn "${FILE}"
                OUTPUT_VARIABLE _asm RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${FILE}: ${_err}")
endif()
# Each match starts at the instruction's address: a pattern that may start
# anywhere in a line is tried again at every character of the listing,
# a quarter of a minute for each of the large libraries.
string(REGEX MATCHALL "[0-9a-f]+:\tv?fn?m(add|sub)[0-9]+[^\n]*" _fma "${_asm}")
list(LENGTH _fma _count)
if(_count GREATER 0)
  list(SUBLIST _fma 0 5 _first)
  string(REPLACE ";" "\n" _first "${_first}")
  message(FATAL_ERROR "${FILE} holds ${_count} fused multiply-add instructions, e.g.\n${_first}")
endif()
message(STATUS "${FILE}: no fused multiply-add instructions")
