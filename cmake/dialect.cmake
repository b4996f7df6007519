# The device's own code is built as the device's compilers take it: C++98/03, with every
# construct of a later dialect an error. The simulation and the tests stay C++17; they include
# the device's headers, which therefore read alike in both dialects.
function(vorlin2_device_dialect)
    foreach(target ${ARGN})
        set_target_properties(${target} PROPERTIES CXX_STANDARD 98 CXX_STANDARD_REQUIRED ON
            CXX_EXTENSIONS OFF)
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-pedantic-errors>)
    endforeach()
endfunction()
