# The sd2iec firmware peer (../shared/peers/sd2iec: a real drive's firmware
# on a simulated AVR), built into the build tree by its own build.sh, for
# the tests and the benchmarks that put it on the simulated bus.
#
#   vestrik_sd2iec_peer(VAR)
#
# sets VAR to the directory it is built into (libsd2iec-peer.so,
# sd2iec.elf, sd.img and sd.img.files/), or to "" when the shared folder is
# not there; the target iec_sd2iec_peer builds it (defined once, by the
# first caller).
set(VESTRIK_SHARED_DIR ${PROJECT_SOURCE_DIR}/../shared CACHE PATH
    "The shared test peers (the sd2iec firmware peer in peers/sd2iec)")

function(vestrik_sd2iec_peer out)
  set(source ${VESTRIK_SHARED_DIR}/peers/sd2iec)
  if(NOT EXISTS ${source}/build.sh)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/peers/sd2iec)
  if(NOT TARGET iec_sd2iec_peer)
    file(GLOB inputs ${source}/*)
    add_custom_command(
      OUTPUT ${dir}/libsd2iec-peer.so ${dir}/sd2iec.elf ${dir}/sd.img
      COMMAND ${source}/build.sh ${dir}
      DEPENDS ${inputs}
      COMMENT "Building the sd2iec firmware peer from ${source}")
    add_custom_target(iec_sd2iec_peer ALL DEPENDS ${dir}/libsd2iec-peer.so)
  endif()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()
