# Most of every compile was spent reading the same headers (the Windows
# headers, the standard library, the JSON kit, GoogleTest): they are compiled
# once per kind of target and every target of that kind reuses them. Each
# kind has a host target whose flags match its users'; a file whose flags do
# not match reads the headers as text instead, with the same meaning.
set(_quarnel_pch_common
  <windows.h> <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <exception> <functional> <limits> <map> <memory> <mutex> <optional> <set> <span>
  <stdexcept> <string> <string_view> <thread> <utility> <vector>)
set(_quarnel_pch_host ${CMAKE_SOURCE_DIR}/cmake/pch_host.cpp)

# Libraries of our own: the common headers and the JSON layer.
add_library(quarnel_pch_library STATIC EXCLUDE_FROM_ALL ${_quarnel_pch_host})
target_include_directories(quarnel_pch_library PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(quarnel_pch_library PRIVATE ${QUARNEL_WARNINGS})
target_link_libraries(quarnel_pch_library PRIVATE quarnel_nlohmann)
target_precompile_headers(quarnel_pch_library PRIVATE ${_quarnel_pch_common} ${CMAKE_SOURCE_DIR}/core/json/json.h)

# Test programs: the same, and GoogleTest with its mocks.
add_library(quarnel_pch_test STATIC EXCLUDE_FROM_ALL ${_quarnel_pch_host})
target_include_directories(quarnel_pch_test PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(quarnel_pch_test PRIVATE ${QUARNEL_WARNINGS})
target_compile_definitions(quarnel_pch_test PRIVATE ${QUARNEL_TEST_DEFINITIONS})
target_link_libraries(quarnel_pch_test PRIVATE quarnel_nlohmann GTest::gtest GTest::gmock)
target_precompile_headers(quarnel_pch_test PRIVATE ${_quarnel_pch_common} ${CMAKE_SOURCE_DIR}/core/json/json.h
  <gtest/gtest.h> <gmock/gmock.h>)

# Test plug-ins: the common headers only.
add_library(quarnel_pch_plugin STATIC EXCLUDE_FROM_ALL ${_quarnel_pch_host})
target_compile_options(quarnel_pch_plugin PRIVATE ${QUARNEL_WARNINGS})
target_precompile_headers(quarnel_pch_plugin PRIVATE ${_quarnel_pch_common})

# quarnel_reuse_pch(<target> library|test|plugin)
function(quarnel_reuse_pch target kind)
  target_precompile_headers(${target} REUSE_FROM quarnel_pch_${kind})
  if(NOT kind STREQUAL "plugin")
    # The text form of the headers, for a file whose flags do not match.
    target_link_libraries(${target} PRIVATE quarnel_nlohmann)
  endif()
endfunction()
