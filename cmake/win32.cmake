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
