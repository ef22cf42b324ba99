# Tests run under Wine in a prefix that belongs to this build tree.
enable_testing()
set(QUARNEL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_SOURCE_DIR}/tools/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
  @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

# Windows form (under Wine's Z: drive) of a path of this machine, for tests
# that must name build outputs to the programs they start.
function(quarnel_windows_path out path)
  string(REPLACE "/" "\\\\" _p "${path}")
  set(${out} "Z:${_p}" PARENT_SCOPE)
endfunction()
quarnel_windows_path(QUARNEL_WIN_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
quarnel_windows_path(QUARNEL_WIN_PLUGIN_DIR ${CMAKE_BINARY_DIR}/plugins)
quarnel_windows_path(QUARNEL_WIN_SOURCE_DIR ${CMAKE_SOURCE_DIR})
quarnel_windows_path(QUARNEL_WIN_TEST_TMP ${CMAKE_BINARY_DIR}/test-tmp)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp)
# Test sources see these as string literals:
#   QUARNEL_TEST_BIN_DIR      folder of every program (runner, CLI, test programs)
#   QUARNEL_TEST_PLUGIN_DIR   folder of the test plug-in bundles
#   QUARNEL_TEST_SOURCE_DIR   the source tree
#   QUARNEL_TEST_TMP_DIR      scratch folder of the build tree
set(QUARNEL_TEST_DEFINITIONS
  "QUARNEL_TEST_BIN_DIR=\"${QUARNEL_WIN_BIN_DIR}\""
  "QUARNEL_TEST_PLUGIN_DIR=\"${QUARNEL_WIN_PLUGIN_DIR}\""
  "QUARNEL_TEST_SOURCE_DIR=\"${QUARNEL_WIN_SOURCE_DIR}\""
  "QUARNEL_TEST_TMP_DIR=\"${QUARNEL_WIN_TEST_TMP}\"")


# quarnel_add_test(NAME SOURCES ... [LIBS ...] [RUNNER [RUNNER_LANE 2] | RUNNER_ALONE] [NO_CTEST] [TIMEOUT s])
#   One GoogleTest executable, registered as one CTest test (all its cases in
#   one process: a Wine start per case would cost more than the cases).
#   RUNNER: the test starts real runner processes. Such tests hold the lock of
#   one of two lanes (1 unless RUNNER_LANE 2), so at most two run at once:
#   they spend most of their time waiting on Wine and the runner, and more at
#   once would only compete for memory. The lanes are balanced by how long
#   their tests take. RUNNER_ALONE: a test whose verdicts measure time (or
#   whose fixtures' faults show only in time: the editor's stalls) holds both
#   lanes, so no other runner test runs beside it.
#   NO_CTEST: the program is built but registered by its caller (a script
#   that runs it in a way of its own).
# Test and benchmark programs are linked without their debug sections. There
# are over a hundred of them, each static: with their line tables they took
# 2.7 GB of a build tree, three quarters of it debug sections, and a machine
# with a few GB free could not hold the build and the tests' files together.
# Their symbols stay, so a crash's backtrace still names its functions.
function(quarnel_strip_debug name)
  target_link_options(${name} PRIVATE -Wl,--strip-debug)
endfunction()

set(QUARNEL_RUNNER_BOTH_LANES quarnel_runner_1 quarnel_runner_2)
# quarnel_starts_runners(TEST 1|2|ALONE): a test that starts real runner
# processes holds its lane (both for ALONE, as RUNNER_ALONE below) and is
# given QUARNEL_TEST_MEMORY_RESERVE_MB: the memory guard then keeps 256 MB of
# the PC free instead of 15 % of its memory, so that a test about something
# else is not refused on a PC with little free (its runners are small). The
# guard's own tests are not given it, and no product setting can give it.
function(quarnel_starts_runners name lane)
  if(lane STREQUAL "ALONE")
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${QUARNEL_RUNNER_BOTH_LANES}")
  else()
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK quarnel_runner_${lane})
  endif()
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "QUARNEL_TEST_MEMORY_RESERVE_MB=256")
endfunction()

function(quarnel_add_test name)
  cmake_parse_arguments(T "RUNNER;RUNNER_ALONE;NO_CTEST" "TIMEOUT;RUNNER_LANE" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_options(${name} PRIVATE ${QUARNEL_WARNINGS})
  target_compile_definitions(${name} PRIVATE ${QUARNEL_TEST_DEFINITIONS})
  quarnel_strip_debug(${name})
  quarnel_unity(${name})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(T_NO_CTEST)
    return()
  endif()
  # Through a wrapper that fails a program ending with exit code 0 before
  # GoogleTest's summary: a silent end must never read as a pass.
  add_test(NAME ${name} COMMAND bash ${CMAKE_SOURCE_DIR}/tools/run_gtest.sh ${CMAKE_BINARY_DIR}/wine-run.sh
           $<TARGET_FILE:${name}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_RUNNER_ALONE)
    quarnel_starts_runners(${name} ALONE)
  elseif(T_RUNNER)
    if(NOT T_RUNNER_LANE)
      set(T_RUNNER_LANE 1)
    endif()
    quarnel_starts_runners(${name} ${T_RUNNER_LANE})
  endif()
endfunction()

# Adds a library of our own with the project's warnings.
function(quarnel_library name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QUARNEL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  quarnel_unity(${name})
endfunction()

# quarnel_registering_library(NAME SOURCES ... [PUBLIC ...] [PRIVATE ...])
#   A library whose files register themselves while the program starts and
#   that nothing else names (the runner's tests, the supervisor's judges). The
#   linker keeps only the archive members something refers to, so the files
#   are archived in NAME_archive and NAME links that archive whole: every
#   program or test that links NAME gets every registration.
function(quarnel_registering_library name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  quarnel_library(${name}_archive SOURCES ${L_SOURCES} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_archive>")
endfunction()

# Files of one target compiled a few at a time as one unit: most of a
# compile is the same headers (windows.h, the standard library, JSON,
# GoogleTest) read again for every file, so a unit of 8 takes about a quarter
# of the time of its files alone. Every file-local name must then be unique
# within its target (the unity_names_check test holds that). Test plug-ins
# are never compiled in units.
option(QUARNEL_UNITY "Compile the files of each target in units" ON)
set(QUARNEL_UNITY_BATCH 8 CACHE STRING "Files of one target compiled as one unit")
function(quarnel_unity target)
  if(QUARNEL_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUARNEL_UNITY_BATCH})
    # A file of a unit is included by the unit's file, so GCC takes the
    # types of its unnamed namespace for a header's and warns of each.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
