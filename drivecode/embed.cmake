# Turns an assembled drive program into C++: the bytes (loaded at $0300 and
# started there) and, in a header, the labels the program exports.
# -DNAME= -DBINARY= -DLABELS= -DSOURCE= -DHEADER=
file(READ ${BINARY} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")

file(STRINGS ${LABELS} lines REGEX "^al [0-9A-F]+ \\.[a-z_]+$")
set(constants "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^al ([0-9A-F]+) \\.([a-z_]+)$" "\\1;\\2" parts "${line}")
  list(GET parts 0 value)
  list(GET parts 1 label)
  string(SUBSTRING "${value}" 2 4 value)
  string(APPEND constants "inline constexpr std::uint16_t ${label} = 0x${value};\n")
endforeach()

file(WRITE ${HEADER} "// Generated from drivecode/${NAME}.s: the labels the program exports.\n"
  "#pragma once\n\n#include <cstdint>\n\nnamespace vestrik::drivecode::${NAME} {\n\n${constants}\n}\n")
file(WRITE ${SOURCE} "// Generated from drivecode/${NAME}.s: the assembled program.\n"
  "#include <cstddef>\n#include <cstdint>\n\nnamespace vestrik::drivecode::${NAME} {\n\n"
  "extern const std::uint8_t code[];\nextern const std::size_t code_size;\n"
  "const std::uint8_t code[] = {\n    ${bytes}\n};\nconst std::size_t code_size = ${size};\n\n}\n")
