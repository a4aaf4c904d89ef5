# Runs `ar -M` with the MRI script SCRIPT on its standard input (one archive made of several).
execute_process(COMMAND ${AR} -M INPUT_FILE ${SCRIPT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${AR} -M failed with ${SCRIPT}")
endif()
