# Makes the sample disk through the library itself: the virtual drive formats
# a new image and the tool saves the files of sample/ onto it.
# cmake -DTOOL=<vestrik> -DPLUGIN=<vdrive plugin> -DIMAGE=<out.d64> -DFILES=<dir> -DWORK=<dir> -P make_sample_disk.cmake
set(image_in_progress ${WORK}/sample.d64)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/etc)
file(WRITE ${WORK}/etc/vestrik.conf
  "[plugins]\ndefault=vdrive\n\n[vdrive]\nlocation=${PLUGIN}\nimage=${image_in_progress}\ndevice=8\n")
set(ENV{VESTRIK_HOME} ${WORK})

function(vestrik_tool)
  execute_process(COMMAND ${TOOL} -q ${ARGN} RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "vestrik ${ARGN} failed (${result}): ${errors}")
  endif()
endfunction()

vestrik_tool(petscii ${FILES}/readme.txt ${WORK}/readme.seq)
vestrik_tool(format 8 "vestrik sample,vk")
vestrik_tool(write 8 ${FILES}/hello.prg)
vestrik_tool(write 8 ${WORK}/readme.seq)

get_filename_component(image_directory ${IMAGE} DIRECTORY)
file(MAKE_DIRECTORY ${image_directory})
file(RENAME ${image_in_progress} ${IMAGE})
