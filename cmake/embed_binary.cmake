# cmake -DINPUT=file.bin -DOUTPUT=file.h -DNAME=name -DSTART=0x0300 -P embed_binary.cmake
# Writes a header with the file's bytes as
#   inline constexpr unsigned char NAME[] = {...};
#   inline constexpr unsigned NAME_start = START;
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
set(bytes "")
set(index 0)
while(index LESS length)
  string(SUBSTRING "${hex}" ${index} 2 byte)
  string(APPEND bytes "0x${byte},")
  math(EXPR index "${index} + 2")
  math(EXPR column "${index} % 32")
  if(column EQUAL 0)
    string(APPEND bytes "\n    ")
  endif()
endwhile()
file(WRITE "${OUTPUT}" "// Generated from ${INPUT} at build time; do not edit.\n#pragma once\n\n"
  "inline constexpr unsigned char ${NAME}[] = {\n    ${bytes}\n};\n"
  "inline constexpr unsigned ${NAME}_start = ${START};\n")
