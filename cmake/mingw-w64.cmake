# Cross-compiles the engine for 64-bit Windows with Debian's MinGW-w64 (the
# posix thread model, package g++-mingw-w64-x86-64-posix):
#
#   cmake -S . -B build/windows --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
#         -DVELTRANE_FATHOM_SOURCE=$PWD/build/deps/fathom/src
#   cmake --build build/windows -j4      # build/windows/veltrane.exe
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELTRANE_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${VELTRANE_MINGW_PREFIX}-g++-posix)
if(NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "${VELTRANE_MINGW_PREFIX}-g++-posix not found: install g++-mingw-w64-x86-64-posix (tools/install-deps)")
endif()
# The C compiler builds the Fathom library's sources (VELTRANE_FATHOM_SOURCE).
find_program(CMAKE_C_COMPILER NAMES ${VELTRANE_MINGW_PREFIX}-gcc-posix)
find_program(CMAKE_RC_COMPILER NAMES ${VELTRANE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELTRANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
