# Turns the icon PNG into a C++ array so the program carries it without resource files.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}" "// Generated from the icon PNG by embed_icon.cmake.\n#include <cstddef>\n#include <cstdint>\nnamespace branding {\nextern const uint8_t kIconPng[] = {${bytes}};\nextern const size_t kIconPngSize = ${size};\n}\n")
