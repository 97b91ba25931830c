# Cross build for 64-bit Windows with mingw-w64 (posix threads, for std::thread and friends).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORVALIX_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER   ${KORVALIX_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVALIX_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER  ${KORVALIX_MINGW_HOST}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KORVALIX_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLLs beside the executables. Programs with wide entry points (wmain / wWinMain) add
# -municode themselves (KORVALIX_WIDE_ENTRY in cmake/windows.cmake).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
