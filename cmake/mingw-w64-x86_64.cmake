# Cross-compiling for 64-bit Windows with the distribution's MinGW-w64 GCC.
#
# The "-win32" compilers use the native Windows thread model, so nothing links
# the winpthread library; the code needs no C++ threads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VYR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VYR_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${VYR_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${VYR_MINGW_TRIPLE}-windres)

# Headers and libraries come from the MinGW sysroot only, never from the
# build machine's own /usr/include or /usr/lib.
set(CMAKE_FIND_ROOT_PATH /usr/${VYR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
