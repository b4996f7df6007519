# The DSP's program and parameter images (service/audio/data) become constant arrays of the
# portable audio code at build time.
set(DSP_IMAGE_DIR ${CMAKE_SOURCE_DIR}/service/audio/data)
set(DSP_IMAGE_SOURCE ${CMAKE_BINARY_DIR}/generated/service/audio/DspImages.cpp)
add_custom_command(
    OUTPUT ${DSP_IMAGE_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DDATA_DIR=${DSP_IMAGE_DIR} -DOUTPUT=${DSP_IMAGE_SOURCE}
            -P ${CMAKE_SOURCE_DIR}/service/audio/EmbedDspImages.cmake
    DEPENDS ${DSP_IMAGE_DIR}/dsp_program.bin ${DSP_IMAGE_DIR}/dsp_parameters.bin
            ${CMAKE_SOURCE_DIR}/service/audio/EmbedDspImages.cmake
    COMMENT "Embedding the DSP images"
    VERBATIM)
target_sources(vorlin2_portable PRIVATE ${DSP_IMAGE_SOURCE})
