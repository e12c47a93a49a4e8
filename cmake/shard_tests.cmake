# Run after a test executable is built (cmake -P): counts its cases and writes the CTest tests that run them in
# shards of about SIZE cases, each a process of its own with GoogleTest's shard variables.
# Input: EXE (the executable), NAME (its target, the tests' label), SIZE, OUT (the file to write).
execute_process(COMMAND "${EXE}" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed: ${status}")
endif()
# A case is listed indented under its suite.
string(REGEX MATCHALL "\n  [^\n]+" cases "\n${listing}")
list(LENGTH cases count)
math(EXPR shards "(${count} + ${SIZE} - 1) / ${SIZE}")
if(shards LESS 1)
  set(shards 1)
endif()
math(EXPR last "${shards} - 1")
set(text "")
foreach(index RANGE ${last})
  string(APPEND text "add_test([=[${NAME}/${index}]=] [=[${EXE}]=])\n"
                     "set_tests_properties([=[${NAME}/${index}]=] PROPERTIES LABELS ${NAME} TIMEOUT 900 "
                     "ENVIRONMENT \"GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}\")\n")
endforeach()
file(WRITE "${OUT}" "${text}")
