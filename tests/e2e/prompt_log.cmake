cmake_minimum_required(VERSION 3.20)
# Runs the simulator at its prompt (standard input: a few commands) with a fresh data folder DATA and checks its
# first screen and where the application's log goes: without --verbose to DATA/townpass.log, whose path the program prints, and not to the
# terminal (standard output or error); with --verbose to standard error and into no file.
file(REMOVE_RECURSE ${DATA})
file(MAKE_DIRECTORY ${DATA})
file(WRITE ${DATA}/input "show\nquit\n")
file(WRITE ${DATA}/quit "quit\n")
# Safe form: a link planted in the log's place is set aside, never written through (what it leads to is left as it
# was), and the data folder itself is made the user's only.
file(WRITE ${DATA}/outside.log "outside")
file(MAKE_DIRECTORY ${DATA}/quiet)
execute_process(COMMAND chmod 0755 ${DATA}/quiet)
file(CREATE_LINK ${DATA}/outside.log ${DATA}/quiet/townpass.log SYMBOLIC)

execute_process(COMMAND ${PROGRAM} --with-sandbox ${SANDBOX} --data ${DATA}/quiet
                INPUT_FILE ${DATA}/quit RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the prompt ended with ${status}\n${out}${err}")
endif()
# The first screen of a fresh folder is the home page as it stands once the start's replies are in: its grid, which
# it asks for a moment after it appears, is there (the grid showed only at the next `show`).
if(NOT out MATCHES "医院挂号")
  message(FATAL_ERROR "the first screen shows no grid\n${out}")
endif()
if(NOT out MATCHES "log: ${DATA}/quiet/townpass.log")
  message(FATAL_ERROR "the log file's path is not printed\n${out}")
endif()
if("${out}${err}" MATCHES "serMethod")
  message(FATAL_ERROR "requests are logged to the terminal\n${out}${err}")
endif()
file(READ ${DATA}/quiet/townpass.log log)
if(NOT log MATCHES "\"serMethod\":\"base.cfg\"")
  message(FATAL_ERROR "the log file holds no request\n${log}")
endif()
file(READ ${DATA}/outside.log outside)
if(NOT outside STREQUAL "outside" OR IS_SYMLINK ${DATA}/quiet/townpass.log OR NOT IS_SYMLINK ${DATA}/quiet/townpass.log.damaged)
  message(FATAL_ERROR "the log was written through the link planted in its place\n${outside}")
endif()
# Safe form: the data folder, the log file and everything else in the folder are the user's only.
execute_process(COMMAND find ${DATA}/quiet ! -type l -perm /077 OUTPUT_VARIABLE open)
if(NOT open STREQUAL "")
  message(FATAL_ERROR "files or folders others can read:\n${open}")
endif()

execute_process(COMMAND ${PROGRAM} --verbose --with-sandbox ${SANDBOX} --data ${DATA}/verbose
                INPUT_FILE ${DATA}/input RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err MATCHES "\"serMethod\":\"base.cfg\"" OR EXISTS ${DATA}/verbose/townpass.log)
  message(FATAL_ERROR "with --verbose the log belongs on standard error only (status ${status})\n${out}${err}")
endif()
file(REMOVE_RECURSE ${DATA})
