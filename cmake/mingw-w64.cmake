# Cross build of the device programs as Unicode Win32 executables, for x86-64 unless a toolchain
# file that includes this one has named another processor (mingw-w64-i686.cmake).
set(CMAKE_SYSTEM_NAME Windows)
if(NOT DEFINED TOOLCHAIN_PREFIX)
    set(CMAKE_SYSTEM_PROCESSOR x86_64)
    set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
endif()
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
