# cmake -DINPUT=file.bin -DOUTPUT=file.h -DNAME=name -DSTART=0x0300 [-DLABELS=file.labels]
#       -P embed_binary.cmake
# Writes a header with the file's bytes as
#   inline constexpr unsigned char NAME[] = {...};
#   inline constexpr unsigned NAME_start = START;
# and, from an ld65 label file, each exported label as
#   inline constexpr unsigned NAME_label = value;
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
set(constants "")
if(LABELS)
  file(STRINGS "${LABELS}" lines REGEX "^al [0-9A-F]+ \\.[A-Za-z][A-Za-z0-9_]*$")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^al ([0-9A-F]+) \\.([A-Za-z0-9_]+)$" "\\1;\\2" address_and_name "${line}")
    list(GET address_and_name 0 value)
    list(GET address_and_name 1 label)
    string(APPEND constants "inline constexpr unsigned ${NAME}_${label} = 0x${value};\n")
  endforeach()
endif()
file(WRITE "${OUTPUT}" "// Generated from ${INPUT} at build time; do not edit.\n#pragma once\n\n"
  "inline constexpr unsigned char ${NAME}[] = {\n    ${bytes}\n};\n"
  "inline constexpr unsigned ${NAME}_start = ${START};\n${constants}")
