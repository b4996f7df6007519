# The device programs: Unicode Win32 executables, statically linked so that a device root needs
# nothing but the programs themselves.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
# Window and dialog procedures take parameters they do not use, and GetProcAddress results are
# cast to their function types.
add_compile_options(-Wno-unused-parameter -Wno-cast-function-type)
add_link_options(-municode -static -static-libgcc -static-libstdc++)

# The XML library, compiled from its Debian source package (fetched by tools/setup.sh).
set(PUGIXML_SOURCE_DIR "${CMAKE_SOURCE_DIR}/build/deps/pugixml" CACHE PATH "pugixml source tree")
if(NOT EXISTS "${PUGIXML_SOURCE_DIR}/src/pugixml.cpp")
    message(FATAL_ERROR "pugixml source not found in ${PUGIXML_SOURCE_DIR}: run tools/setup.sh")
endif()
add_library(pugixml STATIC ${PUGIXML_SOURCE_DIR}/src/pugixml.cpp)
target_include_directories(pugixml PUBLIC ${PUGIXML_SOURCE_DIR}/src)
# The library supports C++98 and is built as the device's compilers would build it. For a file's
# length it then takes fseek and ftell, as it does with the device's C runtime, and not mingw's
# 64-bit forms, which the device lacks (the programs load documents from buffers in any case).
vorlin2_device_dialect(pugixml)
target_compile_definitions(pugixml PRIVATE __NO_MINGW_LFS)

add_subdirectory(common/win32)
# Every device program below links the shared Win32 helpers.
link_libraries(vorlin2_win32)
add_subdirectory(platform)
add_subdirectory(service)
foreach(dir bootcfgeditor umsd_prep sim/lumeno sim/windrv sim/standins companions tests/wine)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
        add_subdirectory(${dir})
    endif()
endforeach()

# The device's programs and their libraries; the simulation (vorlin2_platform's Sim*.cpp, sim/,
# tests/) stays C++17.
vorlin2_device_dialect(vorlin2_win32 vorlin2tool BootCfgEditor umsd_prep
    umsd_setreg usbfn_toggle umsd_start killlu4 svc_notify umsd_stop svc_launch)
