# cmake -DCONVERT=convert -DINPUT=picture.png -DNAME=kPicture -DOUTPUT=Picture.cpp -P EmbedPicture.cmake
# Writes INPUT's pixels, 8-bit BGRA rows from the top as ImageMagick reads
# them, as the TRawPicture NAME (app/win32/WindowPictures.h): the Windows
# window then needs no image decoder of its own.
execute_process(COMMAND ${CONVERT} ${INPUT} -format "%w %h" info: OUTPUT_VARIABLE size RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${CONVERT} cannot read ${INPUT}")
endif()
separate_arguments(size)
list(GET size 0 width)
list(GET size 1 height)
execute_process(COMMAND ${CONVERT} ${INPUT} -depth 8 BGRA:${OUTPUT}.bgra RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${CONVERT} cannot convert ${INPUT}")
endif()
file(READ ${OUTPUT}.bgra hex HEX)
file(REMOVE ${OUTPUT}.bgra)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.new
  "// Generated from ${INPUT} by cmake/EmbedPicture.cmake: do not edit.\n"
  "#include \"app/win32/WindowPictures.h\"\n\n"
  "namespace {\n"
  "const unsigned char kPixels[] = {\n${bytes}\n};\n"
  "}  // namespace\n\n"
  "extern const TRawPicture ${NAME}{${width}, ${height}, kPixels};\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
