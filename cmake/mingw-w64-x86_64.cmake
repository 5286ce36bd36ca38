# Toolchain for the native Windows build: cross-compiles on Debian with mingw-w64 for
# x86-64 and runs the built programs (tests, test discovery) under wine.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Debian packages: g++-mingw-w64-x86-64 wine wine64 (64-bit only; no i386 needed).
#
# The -posix compiler variant is used: GCC 12's -win32 variant has no std::thread,
# std::mutex or std::condition_variable, the posix one has them all (on top of
# winpthreads, which is linked in statically like the rest).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VEK_MINGW_TRIPLE}-windres)

# Headers and libraries come from the mingw-w64 sysroot only, never from the Linux host.
set(CMAKE_FIND_ROOT_PATH /usr/${VEK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static: the .exe needs no DLL beyond the ones every Windows has
# (KERNEL32.dll, msvcrt.dll); no libgcc_s, libstdc++-6 or libwinpthread-1 beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Built programs run through wine with a private prefix inside the build tree
# (see wine-run.sh); ctest and gtest_discover_tests pick this up.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
