# Cross-compiles Windows x64 programs with Debian's MinGW-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(QUARNEL_CCACHE ccache)
if(QUARNEL_CCACHE)
  # Paths below the source tree are hashed relative to it and the build
  # folder's own path is left out, so a clone in another folder (a clean
  # clone for a check) hits what this one compiled.
  get_filename_component(_quarnel_top "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  set(_quarnel_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${_quarnel_top} CCACHE_NOHASHDIR=1 ${QUARNEL_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_quarnel_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_quarnel_launcher})
endif()
