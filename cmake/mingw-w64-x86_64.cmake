# Cross-compiling Caselift for 64-bit Windows with Debian's mingw-w64
# (g++-mingw-w64-x86-64-posix: the POSIX thread model, which std::thread and
# std::mutex need).
#
#   cmake -S . -B build-win -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DCASELIFT_WIN_PREFIX="<prefixes of the Windows builds of libxlsxwriter, GoogleTest and Qt>" \
#         -DCASELIFT_BUILD_BENCH=OFF
#
# scripts/windows-test.sh prepares the prefix, configures, builds and runs the
# tests under Wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CASELIFT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CASELIFT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CASELIFT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CASELIFT_MINGW_TRIPLE}-windres)

# The Windows builds of the third-party libraries live in a prefix of their
# own; headers and libraries are looked up there and in the mingw sysroot,
# programs on the build machine.
# CASELIFT_WIN_PREFIX may name several prefixes (a list), one per library.
set(CASELIFT_WIN_PREFIX "" CACHE STRING "Prefixes holding the Windows builds of the third-party libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${CASELIFT_MINGW_TRIPLE})
if(CASELIFT_WIN_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${CASELIFT_WIN_PREFIX})
  # pkg-config must see only the Windows .pc files, never the build machine's.
  list(TRANSFORM CASELIFT_WIN_PREFIX APPEND /lib/pkgconfig OUTPUT_VARIABLE _caselift_pc_dirs)
  string(REPLACE ";" ":" _caselift_pc_dirs "${_caselift_pc_dirs}")
  set(ENV{PKG_CONFIG_LIBDIR} "${_caselift_pc_dirs}")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine on the build machine (the script passes a
# wrapper that also selects the private Wine prefix).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(CASELIFT_WINE NAMES wine64 wine PATHS /usr/lib/wine)
  if(CASELIFT_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CASELIFT_WINE})
  endif()
endif()
