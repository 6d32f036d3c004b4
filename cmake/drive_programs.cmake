# Drive programs in 6502 assembly, assembled at build time with cc65's
# ca65 and ld65 (Debian package cc65) and embedded as C++ headers.
#
#   vestrik_drive_program(NAME name SOURCE file.s [START 0x0300]
#                         [INCLUDE dir...] [LABELS])
#
# makes `name.bin` and `name.h` in the current binary directory and an
# INTERFACE library `drive_program_<name>` that puts that header on the
# include path: `#include "name.h"` then gives
#   inline constexpr unsigned char name[];   // the program's bytes
#   inline constexpr unsigned name_start;    // where they go in drive RAM
# INCLUDE: folders the source's .include files are searched in (a change
# of any .inc or .s file there assembles it again). LABELS: the labels the
# source exports (.export) as `inline constexpr unsigned name_label`.
# The instruction set is the NMOS 6502 with its stable undocumented
# opcodes (--cpu 6502X).
# The program is linked with cmake/drive_program.cfg: one block from START
# up to $07FF. VESTRIK_CA65 is false when cc65 is not installed (callers
# then leave out what needs the programs).
find_program(VESTRIK_CA65 ca65)
find_program(VESTRIK_LD65 ld65)
if(NOT VESTRIK_CA65 OR NOT VESTRIK_LD65)
  message(STATUS "cc65 (ca65, ld65) not found: drive programs are not built")
  set(VESTRIK_CA65 FALSE)
endif()
set(VESTRIK_DRIVE_PROGRAM_DIR ${CMAKE_CURRENT_LIST_DIR})

function(vestrik_drive_program)
  cmake_parse_arguments(ARG "LABELS" "NAME;SOURCE;START" "INCLUDE" ${ARGN})
  if(NOT ARG_START)
    set(ARG_START 0x0300)
  endif()
  get_filename_component(source ${ARG_SOURCE} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME})
  set(include_flags)
  set(included)
  foreach(dir IN LISTS ARG_INCLUDE)
    get_filename_component(dir ${dir} ABSOLUTE)
    list(APPEND include_flags -I ${dir})
    file(GLOB files CONFIGURE_DEPENDS ${dir}/*.inc ${dir}/*.s)
    list(APPEND included ${files})
  endforeach()
  set(label_flags)
  set(labels)
  if(ARG_LABELS)
    set(label_flags -Ln ${out}.labels)
    set(labels -DLABELS=${out}.labels)
  endif()
  add_custom_command(
    OUTPUT ${out}.h
    COMMAND ${VESTRIK_CA65} --cpu 6502X ${include_flags} -l ${out}.lst -o ${out}.o ${source}
    COMMAND ${VESTRIK_LD65} -C ${VESTRIK_DRIVE_PROGRAM_DIR}/drive_program.cfg -S ${ARG_START} ${label_flags}
            -o ${out}.bin ${out}.o
    COMMAND ${CMAKE_COMMAND} -DINPUT=${out}.bin -DOUTPUT=${out}.h -DNAME=${ARG_NAME} -DSTART=${ARG_START} ${labels}
            -P ${VESTRIK_DRIVE_PROGRAM_DIR}/embed_binary.cmake
    DEPENDS ${source} ${included} ${VESTRIK_DRIVE_PROGRAM_DIR}/drive_program.cfg
            ${VESTRIK_DRIVE_PROGRAM_DIR}/embed_binary.cmake
    COMMENT "Assembling drive program ${ARG_NAME}"
    VERBATIM)
  add_custom_target(drive_program_${ARG_NAME}_files DEPENDS ${out}.h)
  add_library(drive_program_${ARG_NAME} INTERFACE)
  target_include_directories(drive_program_${ARG_NAME} INTERFACE ${CMAKE_CURRENT_BINARY_DIR})
  add_dependencies(drive_program_${ARG_NAME} drive_program_${ARG_NAME}_files)
endfunction()
