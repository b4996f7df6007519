# Native build: unit tests of the portable logic, the microcontroller simulator, and the
# integration tests that run the Win32 programs under Wine.
enable_testing()
find_package(GTest REQUIRED)
find_package(pugixml REQUIRED)

# The fuzz build (clang, libFuzzer) makes only the fuzz targets and what they link.
option(VORLIN2_FUZZ "Build the fuzz targets with libFuzzer instead of the tests" OFF)
if(VORLIN2_FUZZ)
    set(sim_exclude EXCLUDE_FROM_ALL)
endif()

foreach(dir sim/simcore sim/ptylines sim/mcusim sim/btsim)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
        add_subdirectory(${dir} ${sim_exclude})
    endif()
endforeach()
add_subdirectory(fuzz)
if(NOT VORLIN2_FUZZ)
    add_subdirectory(tests)
endif()
