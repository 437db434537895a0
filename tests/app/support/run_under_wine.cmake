# Runs a window test under wine with its log in a file, then prints the log.
# Under wine, what Qt Test writes to a standard output that is a pipe never
# arrives, and once the pipe's buffer is full the test blocks in the write;
# a log file has neither problem.
#   cmake -DWINE=wine -DPROGRAM=test.exe -DLOG=test.log -P run_under_wine.cmake
file(REMOVE ${LOG})
execute_process(COMMAND ${WINE} ${PROGRAM} -o ${LOG},txt RESULT_VARIABLE result)
if(EXISTS ${LOG})
  file(READ ${LOG} log)
  message("${log}")
else()
  message("${PROGRAM} wrote no log")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${result}")
endif()
