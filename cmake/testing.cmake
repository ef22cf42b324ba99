# Tests run under Wine in a prefix that belongs to this build tree.
enable_testing()
set(QUARNEL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_SOURCE_DIR}/tools/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
  @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

# quarnel_add_test(NAME SOURCES ... [LIBS ...] [RUNNER] [TIMEOUT s])
#   One GoogleTest executable, registered as one CTest test (all its cases in
#   one process: a Wine start per case would cost more than the cases).
#   RUNNER: the test starts real runner processes; such tests hold one lock so
#   they run one at a time and never compete for memory.
function(quarnel_add_test name)
  cmake_parse_arguments(T "RUNNER" "TIMEOUT" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_options(${name} PRIVATE ${QUARNEL_WARNINGS})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_RUNNER)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK quarnel_runner)
  endif()
endfunction()

# Adds a library of our own with the project's warnings.
function(quarnel_library name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QUARNEL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
endfunction()
