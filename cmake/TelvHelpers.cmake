# Helper functions shared by every library of the project.
#
#   telv_add_library(<name> DIR <dir> [LINKS <targets...>] [PRIVATE_LINKS <targets...>])
#       A shared library built from every .cpp below <dir>/src (globbed). Its
#       headers are included by library name: "<name>/<path below src>".
#   telv_add_plugin(<name> DIR <dir> [LINKS ...] [PRIVATE_LINKS ...])
#       The same for a plug-in library, which is loaded by name at run time
#       (lib<name>.so along TELV_PLUGIN_PATH) and may also be linked.
#   telv_add_tests(<name> DIR <dir> [MIRROR] [LINKS ...] [LABELS ...] [ENVIRONMENT ...])
#       One GoogleTest executable <name>_tests from <dir>/tests/*.cpp (with
#       MIRROR also from the folders below tests/ that mirror the source
#       folders; tests/plugins holds plug-ins, not tests), its tests
#       registered with CTest under the label <name> and each of LABELS;
#       the test <name>_tests_labels checks that listing.
#   telv_add_bench(<name> DIR <dir> [LINKS ...])
#       Google Benchmark executables, one per <dir>/bench/*.cpp.
#   telv_check_no_fma(<targets...>)
#       A test per library that fails when its code holds a fused
#       multiply-add instruction (kernels compiled for the wider vector units,
#       korlib2core/Simd/VectorUnits.h, must round as the baseline does).
#   telv_add_workbench_e2e(<exe> TEST <test> SOURCES ... LABELS ... [LINKS ...]
#                          [DEFINITIONS ...] [DEPENDS ...] [OPTIONAL_DEPENDS ...])
#       An end-to-end test of the workbench program under Xvfb (nothing
#       without Xvfb or korviewer); see the function.

if(NOT TELV_HELPERS_INCLUDED)
set(TELV_HELPERS_INCLUDED TRUE)

find_program(TELV_CCACHE ccache)
if(TELV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${TELV_CCACHE} CACHE STRING "" FORCE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TELV_CCACHE} CACHE STRING "" FORCE)
endif()

# All libraries and plug-ins land in one folder, so TELV_PLUGIN_PATH can name it.
set(TELV_LIB_DIR ${CMAKE_BINARY_DIR}/lib)
set(TELV_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(TELV_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${TELV_LIB_DIR})
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${TELV_BIN_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/archive)

set(CMAKE_CXX_FLAGS_RELEASE "-O2 -ffp-contract=off -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-O2 -ffp-contract=off -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g -ffp-contract=off -DNDEBUG")
set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g -ffp-contract=off")

add_library(telv_options INTERFACE)
target_compile_options(telv_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -ffp-contract=off -fno-fast-math)
if(TELV_WERROR)
  target_compile_options(telv_options INTERFACE -Werror)
endif()
if(TELV_SANITIZE)
  # GCC's "undefined" leaves out float-cast-overflow (a floating-point value,
  # a NaN included, converted to an integer type that cannot hold it): it is
  # asked for by name, and like the others it ends the program.
  target_compile_options(telv_options INTERFACE -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                                                -fno-sanitize-recover=undefined,float-cast-overflow)
  # With the sanitizers g++ 12 reports uninitialised reads inside the standard
  # library's own headers (std::function in <regex>, googletest); the release
  # build keeps the warning.
  target_compile_options(telv_options INTERFACE -Wno-maybe-uninitialized)
  target_link_options(telv_options INTERFACE -fsanitize=address,undefined,float-cast-overflow)
  # Libraries from outside the project stay loaded until exit, so that the
  # leak check at exit can name them (cmake/sanitizer/KeepLibrariesLoaded.c).
  add_library(telv_keep_loaded SHARED ${CMAKE_CURRENT_LIST_DIR}/sanitizer/KeepLibrariesLoaded.c)
  target_compile_definitions(telv_keep_loaded PRIVATE TELV_LIB_DIR="${TELV_LIB_DIR}")
  target_link_libraries(telv_keep_loaded PRIVATE ${CMAKE_DL_LIBS})
  target_link_libraries(telv_options INTERFACE telv_keep_loaded)
endif()
if(TELV_TSAN)
  target_compile_options(telv_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer -Wno-maybe-uninitialized
                                                -Wno-tsan)
  target_link_options(telv_options INTERFACE -fsanitize=thread)
endif()
# Shared libraries must resolve every symbol at link time.
target_link_options(telv_options INTERFACE -Wl,--no-undefined)
# gold links the test programs in half the time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold TELV_HAVE_GOLD)
if(TELV_HAVE_GOLD)
  target_link_options(telv_options INTERFACE -fuse-ld=gold)
endif()

find_package(Threads REQUIRED)

# Python of the distribution: the cross-check tests use its packages
# (numpy, scipy, tifffile, ...), installed by scripts/install-deps.sh.
find_program(TELV_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT TELV_PYTHON)
  find_program(TELV_PYTHON python3)
endif()

function(_telv_glob_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${dir}/*.cpp ${dir}/*.c ${dir}/*.h ${dir}/*.hpp)
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# The libraries that link Qt's widgets share one precompiled header of the
# widget headers most of their sources include, made by an object library
# of their code model that defines no macro of any of them (the compiler
# refuses a header made with other definitions than its user's).
function(_telv_widgets_pch name)
  if(NOT TARGET telv_widgets_pch)
    file(WRITE ${CMAKE_BINARY_DIR}/telv_widgets_pch.cpp "// The precompiled widget headers of the libraries.\n")
    add_library(telv_widgets_pch OBJECT ${CMAKE_BINARY_DIR}/telv_widgets_pch.cpp)
    target_link_libraries(telv_widgets_pch PRIVATE Qt6::Core telv_options)
    target_include_directories(telv_widgets_pch SYSTEM PRIVATE
      $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
    set_target_properties(telv_widgets_pch PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_precompile_headers(telv_widgets_pch PRIVATE
      <memory> <string> <vector>
      <QtCore/QCoreApplication> <QtCore/QTimer> <QtWidgets/QApplication> <QtWidgets/QWidget>
      <QtWidgets/QDialog> <QtWidgets/QPushButton> <QtWidgets/QLabel> <QtWidgets/QSpinBox>
      <QtWidgets/QCheckBox> <QtWidgets/QLineEdit> <QtWidgets/QComboBox> <QtWidgets/QMessageBox>)
    _telv_skip_idle_automoc(telv_widgets_pch)
  endif()
  target_precompile_headers(${name} REUSE_FROM telv_widgets_pch)
endfunction()

# The other libraries share one of the standard headers (most of a small
# source's compile time), made the same way.
function(_telv_std_pch name)
  if(NOT TARGET telv_std_pch)
    file(WRITE ${CMAKE_BINARY_DIR}/telv_std_pch.cpp "// The precompiled standard headers of the libraries.\n")
    add_library(telv_std_pch OBJECT ${CMAKE_BINARY_DIR}/telv_std_pch.cpp)
    target_link_libraries(telv_std_pch PRIVATE telv_options)
    set_target_properties(telv_std_pch PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_precompile_headers(telv_std_pch PRIVATE
      <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <functional> <map> <memory> <mutex>
      <set> <sstream> <string> <string_view> <unordered_map> <vector>)
  endif()
  target_precompile_headers(${name} REUSE_FROM telv_std_pch)
endfunction()

function(telv_add_library name)
  cmake_parse_arguments(A "" "DIR;SRC_SUBDIR" "LINKS;PRIVATE_LINKS;DEFINITIONS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(A_SRC_SUBDIR)
    _telv_glob_sources(_srcs ${A_DIR}/src/${A_SRC_SUBDIR})
  else()
    _telv_glob_sources(_srcs ${A_DIR}/src)
  endif()
  add_library(${name} SHARED ${_srcs})
  # Headers are included by library name ("korlib2image/Image/CImage.h",
  # "ZarnBase/CAlgorithm.h"): the build folder's include/ holds one link per
  # library to its source folder.
  if(A_SRC_SUBDIR)
    set(_hdr_root ${A_DIR}/src/${A_SRC_SUBDIR})
  else()
    set(_hdr_root ${A_DIR}/src)
  endif()
  file(MAKE_DIRECTORY ${TELV_INCLUDE_DIR})
  file(CREATE_LINK ${_hdr_root} ${TELV_INCLUDE_DIR}/${name} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${TELV_INCLUDE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LINKS} PRIVATE telv_options ${A_PRIVATE_LINKS})
  if("Qt6::Widgets" IN_LIST A_LINKS)
    _telv_widgets_pch(${name})
  else()
    _telv_std_pch(${name})
  endif()
  if(A_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${A_DEFINITIONS})
  endif()
  _telv_skip_idle_automoc(${name})
  if(TELV_SANITIZE)
    target_link_options(${name} PUBLIC -fsanitize=address,undefined,float-cast-overflow)
  endif()
  if(TELV_TSAN)
    target_link_options(${name} PUBLIC -fsanitize=thread)
  endif()
endfunction()

function(telv_add_plugin name)
  telv_add_library(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY TELV_PLUGINS ${name})
endfunction()

# Whether any of the targets links Qt, directly or through the libraries it
# links (followed a few levels deep).
function(_telv_links_qt out)
  set(_found FALSE)
  set(_todo ${ARGN})
  set(_seen "")
  set(_depth 0)
  while(_todo AND NOT _found AND _depth LESS 6)
    set(_next "")
    foreach(_t IN LISTS _todo)
      if(_t MATCHES "^Qt[0-9]*::")
        set(_found TRUE)
      elseif(TARGET ${_t} AND NOT _t IN_LIST _seen)
        list(APPEND _seen ${_t})
        get_target_property(_libs ${_t} INTERFACE_LINK_LIBRARIES)
        if(_libs)
          list(APPEND _next ${_libs})
        endif()
        get_target_property(_type ${_t} TYPE)
        if(NOT _type STREQUAL "INTERFACE_LIBRARY")
          get_target_property(_plibs ${_t} LINK_LIBRARIES)
          if(_plibs)
            list(APPEND _next ${_plibs})
          endif()
        endif()
      endif()
    endforeach()
    set(_todo ${_next})
    math(EXPR _depth "${_depth} + 1")
  endwhile()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# The test files of a program compile in batches of TELV_TEST_BATCH, each
# batch one translation unit: the GoogleTest header's template work, about
# half a second, is then done once per batch instead of once per file. A file
# whose first lines say "own translation unit" compiles alone (its headers or
# definitions would meet those of the others).
function(_telv_test_batches exe)
  if(NOT TELV_TEST_BATCH GREATER 1)
    return()
  endif()
  set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TELV_TEST_BATCH})
  # A batched file is an included file to the compiler, which then warns of
  # every fixture class in an anonymous namespace that a test derives from.
  target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
  get_target_property(_srcs ${exe} SOURCES)
  get_target_property(_dir ${exe} SOURCE_DIR)
  foreach(_src IN LISTS _srcs)
    if(NOT IS_ABSOLUTE ${_src})
      set(_src ${_dir}/${_src})
    endif()
    file(STRINGS ${_src} _own LIMIT_INPUT 4096 REGEX "own translation unit")
    if(_own)
      set_source_files_properties(${_src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# A program of a folder with AUTOMOC on whose sources need no moc (no
# Qt object macro in a source or in a header of the same name beside it,
# which is all AUTOMOC looks at) gets no moc step: CMake would still compile
# an empty mocs_compilation.cpp for it, about a second with Qt's precompiled
# header.
function(_telv_skip_idle_automoc exe)
  get_target_property(_automoc ${exe} AUTOMOC)
  if(NOT _automoc)
    return()
  endif()
  get_target_property(_srcs ${exe} SOURCES)
  get_target_property(_dir ${exe} SOURCE_DIR)
  set(_files "")
  foreach(_src IN LISTS _srcs)
    if(NOT IS_ABSOLUTE ${_src})
      set(_src ${_dir}/${_src})
    endif()
    list(APPEND _files ${_src})
    get_filename_component(_base ${_src} NAME_WLE)
    get_filename_component(_sdir ${_src} DIRECTORY)
    foreach(_ext h hh h++ hm hpp hxx in txx)
      foreach(_hdr ${_sdir}/${_base}.${_ext} ${_sdir}/${_base}_p.${_ext})
        if(EXISTS ${_hdr})
          list(APPEND _files ${_hdr})
        endif()
      endforeach()
    endforeach()
  endforeach()
  foreach(_file IN LISTS _files)
    if(NOT EXISTS ${_file})
      # A generated source: left to AUTOMOC.
      return()
    endif()
    file(STRINGS ${_file} _moc REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|\\.moc\"|moc_")
    if(_moc)
      return()
    endif()
  endforeach()
  set_target_properties(${exe} PROPERTIES AUTOMOC OFF)
endfunction()

# A test program compiles at the tests' optimisation with the shared
# precompiled header: the one made in the default code model, or, for a
# program that links Qt (which asks for position-independent code), the one
# made in theirs (testsupport/CMakeLists.txt). <links> are what it links.
function(_telv_test_compile exe)
  target_compile_options(${exe} PRIVATE ${TELV_TEST_OPT})
  _telv_skip_idle_automoc(${exe})
  _telv_links_qt(_qt ${ARGN})
  if(_qt AND TARGET telv_testsupport_qt AND TARGET Qt6::Core)
    # A program that reaches Qt only through a library's private links gets
    # Qt's compile options here, so that the header fits it.
    target_link_libraries(${exe} PRIVATE Qt6::Core)
    target_precompile_headers(${exe} REUSE_FROM telv_testsupport_qt)
  elseif(_qt)
    target_precompile_headers(${exe} PRIVATE <gtest/gtest.h> <string> <vector> <memory>)
  else()
    target_precompile_headers(${exe} REUSE_FROM telv_testsupport)
    set_target_properties(${exe} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  endif()
endfunction()

# The same for a test program made outside telv_add_tests (the end-to-end
# runs), called after its target_link_libraries.
function(telv_test_program exe)
  if(TELV_BUILD_TESTS AND TARGET telv_testsupport)
    # The header of the default code model was made with the python of the
    # cross-checks defined, as every suite has it; it fits only a program
    # that has it too.
    get_target_property(_defs ${exe} COMPILE_DEFINITIONS)
    if(NOT _defs MATCHES "TELV_PYTHON=")
      target_compile_definitions(${exe} PRIVATE TELV_PYTHON="${TELV_PYTHON}")
    endif()
    _telv_test_compile(${exe} ${exe})
    _telv_test_batches(${exe})
  endif()
endfunction()

function(telv_add_tests name)
  cmake_parse_arguments(A "MIRROR" "DIR;TESTS_SUBDIR" "LINKS;LABELS;ENVIRONMENT;SOURCES" ${ARGN})
  if(NOT TELV_BUILD_TESTS)
    return()
  endif()
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(A_SOURCES)
    set(_srcs ${A_SOURCES})
  else()
    set(_tdir ${A_DIR}/tests)
    if(A_TESTS_SUBDIR)
      set(_tdir ${A_DIR}/tests/${A_TESTS_SUBDIR})
    endif()
    if(A_MIRROR)
      file(GLOB _srcs CONFIGURE_DEPENDS ${_tdir}/*.cpp ${_tdir}/*/*.cpp)
      list(FILTER _srcs EXCLUDE REGEX "/tests/plugins/")
    else()
      file(GLOB _srcs CONFIGURE_DEPENDS ${_tdir}/*.cpp)
    endif()
  endif()
  if(NOT _srcs)
    return()
  endif()
  set(_exe ${name}_tests)
  add_executable(${_exe} ${_srcs})
  _telv_test_batches(${_exe})
  target_link_libraries(${_exe} PRIVATE ${A_LINKS} telv_testsupport telv_options)
  _telv_test_compile(${_exe} ${A_LINKS})
  target_compile_definitions(${_exe} PRIVATE
    TELV_TEST_SOURCE_DIR="${_tdir}"
    TELV_PYTHON="${TELV_PYTHON}"
    TELV_LIB_DIR="${TELV_LIB_DIR}")
  set(_env "TELV_PLUGIN_PATH=${TELV_LIB_DIR}" "TELV_PYTHON=${TELV_PYTHON}"
           "QT_QPA_PLATFORM=offscreen" ${A_ENVIRONMENT})
  if(TELV_SANITIZE)
    # intercept_tls_get_addr=0: see scripts/test.sh.
    list(APPEND _env "ASAN_OPTIONS=detect_leaks=1:new_delete_type_mismatch=1:intercept_tls_get_addr=0"
                     "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  if(TELV_TSAN)
    list(APPEND _env "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:history_size=4")
  endif()
  # The environment reaches the listing and every test through env(1): a list
  # handed to the ENVIRONMENT property here would arrive cut to its first entry.
  set_property(TARGET ${_exe} PROPERTY CROSSCOMPILING_EMULATOR /usr/bin/env ${_env})
  # The labels are set by a file of their own, read after the discovered
  # tests: gtest_discover_tests flattens its PROPERTIES into one list, so a
  # list value ("name;labels") would keep its first entry only.
  set(_labels ${name} ${A_LABELS})
  list(REMOVE_DUPLICATES _labels)
  set_property(GLOBAL APPEND PROPERTY TELV_TEST_LABELS ${_labels})
  gtest_discover_tests(${_exe}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    TEST_LIST ${_exe}_TESTS
    DISCOVERY_TIMEOUT 60)
  set(_label_file ${CMAKE_CURRENT_BINARY_DIR}/${_exe}_labels.cmake)
  file(WRITE ${_label_file}
    "if(${_exe}_TESTS)\n"
    "  set_tests_properties(\${${_exe}_TESTS} PROPERTIES LABELS [==[${_labels}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_label_file})
  # Every test of the executable is listed under each of its labels.
  string(REPLACE ";" "|" _env_arg "${_env}")
  string(REPLACE ";" "|" _labels_arg "${_labels}")
  add_test(NAME ${_exe}_labels
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${_exe}> "-DENV=${_env_arg}" "-DLABELS=${_labels_arg}"
            -DCTEST=${CMAKE_CTEST_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
            -P ${CMAKE_SOURCE_DIR}/cmake/TelvCheckLabels.cmake)
  set_tests_properties(${_exe}_labels PROPERTIES LABELS "${_labels}")
endfunction()

function(telv_add_bench name)
  cmake_parse_arguments(A "" "DIR;BENCH_SUBDIR" "LINKS" ${ARGN})
  if(NOT TELV_BUILD_BENCH)
    return()
  endif()
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(_bdir ${A_DIR}/bench)
  if(A_BENCH_SUBDIR)
    set(_bdir ${A_DIR}/bench/${A_BENCH_SUBDIR})
  endif()
  file(GLOB _srcs CONFIGURE_DEPENDS ${_bdir}/*.cpp)
  foreach(_src ${_srcs})
    get_filename_component(_base ${_src} NAME_WE)
    set(_exe bench_${name}_${_base})
    add_executable(${_exe} ${_src})
    target_link_libraries(${_exe} PRIVATE ${A_LINKS} benchmark::benchmark telv_testsupport_commands telv_options)
    # Header-only measuring helpers (telvtest/PeakMemory.h) shared by the benchmarks.
    target_include_directories(${_exe} PRIVATE ${CMAKE_SOURCE_DIR}/testsupport/include)
    _telv_bench_pch(${_exe} ${A_LINKS})
    _telv_skip_idle_automoc(${_exe})
  endforeach()
endfunction()

# The benchmarks that do not link Qt share one precompiled header of the
# benchmark library and the standard headers, made in their code model by an
# object library that defines no macro of any of them.
function(_telv_bench_pch exe)
  _telv_links_qt(_qt ${ARGN})
  if(_qt)
    return()
  endif()
  if(NOT TARGET telv_bench_pch)
    file(WRITE ${CMAKE_BINARY_DIR}/telv_bench_pch.cpp "// The precompiled headers of the benchmarks.\n")
    add_library(telv_bench_pch OBJECT ${CMAKE_BINARY_DIR}/telv_bench_pch.cpp)
    target_link_libraries(telv_bench_pch PRIVATE benchmark::benchmark telv_options)
    set_target_properties(telv_bench_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_precompile_headers(telv_bench_pch PRIVATE
      <benchmark/benchmark.h>
      <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <functional> <map> <memory>
      <random> <set> <sstream> <string> <vector>)
  endif()
  target_precompile_headers(${exe} REUSE_FROM telv_bench_pch)
  set_target_properties(${exe} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
endfunction()

function(telv_check_no_fma)
  if(NOT TELV_BUILD_TESTS)
    return()
  endif()
  find_program(TELV_OBJDUMP NAMES objdump)
  if(NOT TARGET telv_fused_multiply_add)
    # The check itself, on a library made of one fused multiply-add.
    add_library(telv_fused_multiply_add SHARED ${CMAKE_SOURCE_DIR}/cmake/fma/FusedMultiplyAdd.c)
    target_compile_options(telv_fused_multiply_add PRIVATE -O2 -mfma)
    add_test(NAME telv_no_fused_multiply_add_check_finds_one
      COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TELV_OBJDUMP} -DFILE=$<TARGET_FILE:telv_fused_multiply_add>
              -P ${CMAKE_SOURCE_DIR}/cmake/TelvCheckNoFma.cmake)
    set_tests_properties(telv_no_fused_multiply_add_check_finds_one PROPERTIES LABELS "korlib2core"
      # (The message is wrapped between any two words, where the path's
      # length puts the line's end.)
      PASS_REGULAR_EXPRESSION "holds[ \n]+1[ \n]+fused[ \n]+multiply-add[ \n]+instructions,[ \n]+e\\.g\\.[ \n]*[0-9a-f]+:\tvfn?m(add|sub)[0-9]+sd")
  endif()
  foreach(_t ${ARGN})
    add_test(NAME ${_t}_no_fused_multiply_add
      COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TELV_OBJDUMP} -DFILE=$<TARGET_FILE:${_t}>
              -P ${CMAKE_SOURCE_DIR}/cmake/TelvCheckNoFma.cmake)
    # Seconds of disassembly for the large libraries: started early.
    set_tests_properties(${_t}_no_fused_multiply_add PROPERTIES LABELS "${_t}" COST 200)
  endforeach()
endfunction()

# The executable from SOURCES knows korviewer (TELV_KORVIEWER_EXE), the
# default parameter file (TELV_DEFAULT_PARAMS) and the build folder
# (TELV_BUILD_DIR); it is built after korviewer, its test plug-ins, DEPENDS
# (which may name targets defined later) and whichever OPTIONAL_DEPENDS exist
# by now. The test runs it on an X server of its own (scripts/xvfb-exec.sh),
# on the xcb platform with software GL.
function(telv_add_workbench_e2e exe)
  cmake_parse_arguments(A "" "TEST" "SOURCES;LINKS;DEFINITIONS;DEPENDS;OPTIONAL_DEPENDS;LABELS" ${ARGN})
  if(NOT TELV_XVFB_EXEC OR NOT TARGET korviewer)
    return()
  endif()
  add_executable(${exe} ${A_SOURCES})
  target_link_libraries(${exe} PRIVATE ${A_LINKS} GTest::gtest_main telv_testsupport telv_options)
  telv_test_program(${exe})
  target_compile_definitions(${exe} PRIVATE
    TELV_KORVIEWER_EXE="$<TARGET_FILE:korviewer>"
    TELV_DEFAULT_PARAMS="${CMAKE_BINARY_DIR}/share/telv/default.xml"
    TELV_BUILD_DIR="${CMAKE_BINARY_DIR}"
    ${A_DEFINITIONS})
  add_dependencies(${exe} korviewer korviewer_testplugins ${A_DEPENDS})
  foreach(_dep ${A_OPTIONAL_DEPENDS})
    if(TARGET ${_dep})
      add_dependencies(${exe} ${_dep})
    endif()
  endforeach()
  add_test(NAME ${A_TEST}
    COMMAND ${TELV_XVFB_EXEC} -s "-screen 0 ${TELV_E2E_SCREEN}" $<TARGET_FILE:${exe}>)
  # A run takes seconds to a minute: started among the first, so that the
  # short tests fill the other slots while it runs instead of it running on
  # alone at the end.
  set_tests_properties(${A_TEST} PROPERTIES
    LABELS "${A_LABELS}"
    TIMEOUT 300
    COST 500
    ENVIRONMENT "TELV_PLUGIN_PATH=${TELV_LIB_DIR};TELVDIR=${CMAKE_BINARY_DIR};QT_QPA_PLATFORM=xcb;QT_XCB_GL_INTEGRATION=xcb_glx;LIBGL_ALWAYS_SOFTWARE=1")
endfunction()

# Adds every top-level folder of the project that holds a CMakeLists.txt and
# is not added elsewhere, so a new library needs no edit of a shared file.
function(telv_add_optional_subdirs)
  set(_known korlib testsupport cmake scripts build)
  file(GLOB _dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/*)
  list(SORT _dirs)
  # Libraries first, plug-ins and the program after, so link targets exist.
  set(_first "")
  set(_later "")
  foreach(_d ${_dirs})
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${_d} AND EXISTS ${CMAKE_SOURCE_DIR}/${_d}/CMakeLists.txt)
      list(FIND _known ${_d} _i)
      if(_i EQUAL -1 AND NOT _d MATCHES "^build")
        if(_d MATCHES "^(algpak_|wigpak_|korviewer)")
          list(APPEND _later ${_d})
        else()
          list(APPEND _first ${_d})
        endif()
      endif()
    endif()
  endforeach()
  foreach(_d ${_first} ${_later})
    add_subdirectory(${_d})
  endforeach()
endfunction()

endif()

if(TELV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(TELV_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    set(TELV_BUILD_BENCH OFF)
  endif()
endif()
