# Regenerates the glyph table into the build tree and compares it with the committed one, so
# that the table and its generator cannot drift apart. Skipped (exit 77) where the console
# fonts are not installed.
set(fonts "")
foreach(dir /work/shared/fonts /usr/share/consolefonts)
    if(EXISTS ${dir}/iso01a-8x8.psf.gz AND EXISTS ${dir}/gr8x8.psf.gz AND EXISTS ${dir}/Uni2-VGA8.psf.gz)
        set(fonts ${dir})
        break()
    endif()
endforeach()
if(fonts STREQUAL "")
    message("console fonts not installed: skipped")
    cmake_language(EXIT 77)
endif()
# A font set with the box-drawing font in place of the ROM font must be refused.
set(wrong ${OUT}.wrong-fonts)
file(MAKE_DIRECTORY ${wrong})
file(COPY_FILE ${fonts}/gr8x8.psf.gz ${wrong}/iso01a-8x8.psf.gz)
file(COPY_FILE ${fonts}/gr8x8.psf.gz ${wrong}/gr8x8.psf.gz)
file(COPY_FILE ${fonts}/Uni2-VGA8.psf.gz ${wrong}/Uni2-VGA8.psf.gz)
execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/tools/gen_font/gen_font.py --fonts ${wrong}
                        --out ${OUT}.wrong RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "wrong font")
    message(FATAL_ERROR "gen_font.py accepted a wrong ROM font: ${err}")
endif()
if(EXISTS ${OUT}.wrong)
    message(FATAL_ERROR "gen_font.py wrote a table from a wrong font")
endif()

execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/tools/gen_font/gen_font.py --fonts ${fonts}
                        --out ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gen_font.py failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}
                        ${SOURCE_DIR}/platform/runtime/font8x8.inc RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
    message(FATAL_ERROR "platform/runtime/font8x8.inc differs from what tools/gen_font/gen_font.py makes")
endif()
