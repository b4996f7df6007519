# cmake -DDATA_DIR=... -DOUTPUT=... -P EmbedDspImages.cmake
# Writes the two DSP images as C++ arrays; an image of the wrong size or with the wrong first
# bytes stops the build, because the DSP would be loaded with a broken program.
function(embed_image file name size head out)
    file(READ ${DATA_DIR}/${file} hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR bytes "${digits} / 2")
    if(NOT bytes EQUAL size)
        message(FATAL_ERROR "${file}: ${bytes} bytes, the DSP needs ${size}")
    endif()
    string(LENGTH "${head}" headDigits)
    string(SUBSTRING "${hex}" 0 ${headDigits} start)
    if(NOT start STREQUAL head)
        message(FATAL_ERROR "${file} does not begin with ${head}")
    endif()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
           body "${body}")
    set(${out} "const uint8_t ${name}[${size}] = {\n    ${body}\n};\n" PARENT_SCOPE)
endfunction()

embed_image(dsp_program.bin kDspProgramImage 3354 "000000000000060380000000" program)
embed_image(dsp_parameters.bin kDspParameterImage 1084 "0000200000000000" parameters)
file(WRITE ${OUTPUT}.tmp "// Made by the build from service/audio/data; do not edit.\n"
     "#include \"service/audio/DspImages.h\"\n\nnamespace audio {\n\n${program}\n${parameters}\n"
     "} // namespace audio\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
