# Native build: unit tests of the portable logic, the microcontroller simulator, and the
# integration tests that run the Win32 programs under Wine.
enable_testing()
find_package(GTest REQUIRED)
find_package(pugixml REQUIRED)

foreach(dir sim/simcore sim/ptylines sim/mcusim sim/btsim)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
        add_subdirectory(${dir})
    endif()
endforeach()
add_subdirectory(tests)
