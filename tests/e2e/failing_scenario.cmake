# Runs the simulator on a scenario that must fail: it has to end with exit status STATUS (so neither passing
# nor crashing) and print a line matching EXPECT, and nothing matching REJECT when that is given.
execute_process(COMMAND ${PROGRAM} --scenario ${SCENARIO} --with-sandbox ${SANDBOX}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "expected exit status ${STATUS}, got ${status}\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "${EXPECT}")
  message(FATAL_ERROR "expected output matching ${EXPECT}\n${out}${err}")
endif()
if(NOT "${REJECT}" STREQUAL "" AND "${out}${err}" MATCHES "${REJECT}")
  message(FATAL_ERROR "expected no output matching ${REJECT}\n${out}${err}")
endif()
message("${out}${err}")
