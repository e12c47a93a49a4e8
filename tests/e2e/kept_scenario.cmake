# Runs a scenario that must pass, keeping what it leaves under RUN: the handset's data folder (RUN/data) and what
# the run logged (RUN/townpass.log), for the scan of every run's files and logs (e2e_secret_scan). Passes or fails
# as the scenario does; its output and log are printed either way. OPTIONS: further options of the program,
# ","-separated.
file(REMOVE_RECURSE ${RUN})
file(MAKE_DIRECTORY ${RUN})
string(REPLACE "," ";" options "${OPTIONS}")
execute_process(COMMAND ${PROGRAM} --scenario ${SCENARIO} --with-sandbox ${SANDBOX} --data ${RUN}/data ${options}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_FILE ${RUN}/townpass.log)
file(READ ${RUN}/townpass.log log)
message("${out}${log}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the scenario ended with ${status}")
endif()
