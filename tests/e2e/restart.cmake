# Two scenario runs on one data folder DATA: what the first did (a sign-in, a card bound) is there at the second
# start, the sandbox's state read back from DATA/sandbox-state.json; a fresh folder starts clean.
file(REMOVE_RECURSE ${DATA})
foreach(run first second)
  execute_process(COMMAND ${PROGRAM} --with-sandbox ${SANDBOX} --data ${DATA} --scenario ${E2E}/restart_${run}.scenario
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the ${run} run failed (${status})\n${out}${err}")
  endif()
endforeach()
# Safe form: the sandbox's state is its owner's only.
execute_process(COMMAND find ${DATA}/sandbox-state.json -perm /077 OUTPUT_VARIABLE open)
if(NOT EXISTS ${DATA}/sandbox-state.json OR NOT open STREQUAL "")
  message(FATAL_ERROR "no private state file in ${DATA}: ${open}")
endif()
execute_process(COMMAND ${PROGRAM} --with-sandbox ${SANDBOX} --data ${DATA}/fresh
                        --scenario ${E2E}/restart_second.scenario
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "a fresh data folder found the card of another\n${out}${err}")
endif()
file(REMOVE_RECURSE ${DATA})
