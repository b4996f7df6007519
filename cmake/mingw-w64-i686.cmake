# Cross build of the device programs as 32-bit Unicode Win32 executables: the device's module is
# a 32-bit processor, so pointers, handles, WPARAM and LPARAM are 32 bits wide there. Building
# the device programs this way too makes code that assumes 64-bit widths fail to compile.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOOLCHAIN_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
