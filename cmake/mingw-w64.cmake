# Cross-building the command-line tool for 64-bit Windows with Debian's
# MinGW-w64 (packages g++-mingw-w64-x86-64-posix and libz-mingw-w64-dev):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DORLEN2_GUI=OFF
#   cmake --build build-windows
#
# The POSIX threading flavour of the compiler is the one whose C++ library
# has std::thread and friends; the tool is linked statically, so the .exe
# needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORLEN2_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Target triplet of the MinGW-w64 tools")

find_program(CMAKE_C_COMPILER NAMES ${ORLEN2_MINGW_PREFIX}-gcc-posix ${ORLEN2_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ORLEN2_MINGW_PREFIX}-g++-posix ${ORLEN2_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ORLEN2_MINGW_PREFIX}-windres REQUIRED)
find_program(CMAKE_AR NAMES ${ORLEN2_MINGW_PREFIX}-gcc-ar-posix ${ORLEN2_MINGW_PREFIX}-ar)
find_program(CMAKE_RANLIB NAMES ${ORLEN2_MINGW_PREFIX}-gcc-ranlib-posix ${ORLEN2_MINGW_PREFIX}-ranlib)

# Libraries and headers come from the MinGW tree only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ORLEN2_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe with everything in it: the C and C++ runtimes, winpthreads and zlib.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON) # CMake 3.24 and later; libz.a is found first below otherwise
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)

# Running a built test program needs Wine (not while building Qt itself).
if(NOT ORLEN2_NO_WINE)
  find_program(ORLEN2_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(ORLEN2_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ORLEN2_WINE})
  endif()
endif()
