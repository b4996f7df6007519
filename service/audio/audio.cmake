# The audio chain's Win32 side in the service (the portable part is in vorlin2_portable), and
# the wave recorder's check program, which the integration tests run in the simulated device.
target_sources(vorlin2tool PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AudioDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WaveRecord.cpp
)

add_executable(wavecheck
    ${CMAKE_SOURCE_DIR}/tests/wine/WaveCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WaveRecord.cpp
)
target_include_directories(wavecheck PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(wavecheck PRIVATE vorlin2_platform)
