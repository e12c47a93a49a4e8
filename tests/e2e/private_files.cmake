# Runs the account scenario (registration, sign-in, a card with its balance and records, an address, a second user)
# with the data folder DATA and checks two safe forms: every file and folder the application made there is its
# user's only (files 0600, folders 0700), and the log (standard error in scenario runs) holds no phone or card
# number whole, only masked.
file(REMOVE_RECURSE ${DATA})
file(MAKE_DIRECTORY ${DATA})
execute_process(COMMAND ${PROGRAM} --scenario ${SCENARIO} --with-sandbox ${SANDBOX} --data ${DATA}/run
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the scenario ended with ${status}\n${out}${log}")
endif()

execute_process(COMMAND find ${DATA}/run -mindepth 1 -type f -perm /077 OUTPUT_VARIABLE openFiles)
execute_process(COMMAND find ${DATA}/run -mindepth 1 -type d -perm /077 OUTPUT_VARIABLE openFolders)
execute_process(COMMAND find ${DATA}/run -mindepth 1 -type f -name "*.db" OUTPUT_VARIABLE databases)
if(NOT openFiles STREQUAL "" OR NOT openFolders STREQUAL "")
  message(FATAL_ERROR "files or folders others can read:\n${openFiles}${openFolders}")
endif()
if(databases STREQUAL "")
  message(FATAL_ERROR "the run left no database to check")
endif()

foreach(whole 3104000000000001 13800000001 13900000002)
  if(log MATCHES "${whole}")
    message(FATAL_ERROR "the log holds ${whole}\n${log}")
  endif()
endforeach()
foreach(masked "\\*\\*\\*\\*\\*\\*\\*\\*\\*\\*\\*\\*0001" "138\\*\\*\\*\\*0001" "139\\*\\*\\*\\*0002")
  if(NOT log MATCHES "${masked}")
    message(FATAL_ERROR "the log does not show ${masked}: the scenario no longer logs what it checks\n${log}")
  endif()
endforeach()
file(REMOVE_RECURSE ${DATA})
