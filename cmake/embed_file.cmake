# cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -P embed_file.cmake
# Writes a C++ source that holds the file's bytes as name_data and its
# size as name_size.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT}.\n"
  "#include <cstddef>\n"
  "extern \"C\" const unsigned char ${SYMBOL}_data[] = {\n${bytes}\n};\n"
  "extern \"C\" const std::size_t ${SYMBOL}_size = ${size};\n")
