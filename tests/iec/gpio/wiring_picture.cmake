# The wiring guide's picture is what its script draws: run the script into
# the build tree and compare with the file the README shows.
execute_process(COMMAND ${PYTHON} ${SCRIPT} ${OUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${SCRIPT} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${PICTURE} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${PICTURE} is not what ${SCRIPT} draws: run the script again")
endif()
