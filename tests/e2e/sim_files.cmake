cmake_minimum_required(VERSION 3.20)
# The simulator's own files in the data folder DATA (its log, the simulated band's sim/band.json) are kept as the
# application's are. Run at the prompt (standard input: a few commands) with the sandbox.
#
# Mended faults: the log was written through a second name (a hard link: the file outside cut, rewritten and made
# 0600); the band was written through a folder that is a link; the band's file at mode 000 was set aside and the
# band made anew; the data folder or the log at mode 000 stopped the start. Now a link or a second name is set aside
# (what it leads to left as it was), and a mode taken away is made right (the band kept, the log written).
file(REMOVE_RECURSE ${DATA})
file(MAKE_DIRECTORY ${DATA})
file(WRITE ${DATA}/advertise "band advertise\nquit\n")
file(WRITE ${DATA}/link "link\nquit\n")

function(run folder input)
  execute_process(COMMAND ${ARGN} ${PROGRAM} --with-sandbox ${SANDBOX} --data ${DATA}/${folder}
                  INPUT_FILE ${DATA}/${input} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the run on ${folder} ended with ${status}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(mode_of path expected)
  execute_process(COMMAND stat -c %a ${path} OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT mode STREQUAL expected)
    message(FATAL_ERROR "${path} has the mode ${mode}, not ${expected}")
  endif()
endfunction()

# A second name for the log and a link for the band's folder, both leading outside the data folder.
file(MAKE_DIRECTORY ${DATA}/linked ${DATA}/outside-sim)
file(WRITE ${DATA}/outside.log "outside")
execute_process(COMMAND chmod 0644 ${DATA}/outside.log)
file(CREATE_LINK ${DATA}/outside.log ${DATA}/linked/townpass.log)
file(CREATE_LINK ${DATA}/outside-sim ${DATA}/linked/sim SYMBOLIC)
run(linked advertise)
file(READ ${DATA}/outside.log outside)
if(NOT outside STREQUAL "outside")
  message(FATAL_ERROR "the log was written through its second name:\n${outside}")
endif()
mode_of(${DATA}/outside.log 644)
if(NOT EXISTS ${DATA}/linked/townpass.log.damaged OR NOT IS_SYMLINK ${DATA}/linked/sim.damaged)
  message(FATAL_ERROR "the second name or the link was not set aside\n${out}${err}")
endif()
file(GLOB written ${DATA}/outside-sim/*)
if(NOT written STREQUAL "" OR NOT EXISTS ${DATA}/linked/sim/band.json)
  message(FATAL_ERROR "the band was written through the link (${written})")
endif()
file(READ ${DATA}/linked/townpass.log log)
if(NOT log MATCHES "\"serMethod\":\"base.cfg\"" OR NOT log MATCHES "set aside as")
  message(FATAL_ERROR "the log holds no request, or does not say what was set aside\n${log}")
endif()

# Every right taken away from the band's file, the log and the data folder, run as an ordinary user (as root a
# mode of 000 changes nothing): the band is back as it was, the log written.
run(kept advertise)
foreach(taken ${DATA}/kept/sim/band.json ${DATA}/kept/townpass.log ${DATA}/kept/sim ${DATA}/kept)
  execute_process(COMMAND chmod 000 ${taken})
endforeach()
run(kept link setpriv --bounding-set=-dac_override,-dac_read_search,-fowner --)
if(NOT out MATCHES "advertising with its address")
  message(FATAL_ERROR "the band kept was not put back\n${out}${err}")
endif()
if(EXISTS ${DATA}/kept/sim/band.json.damaged)
  message(FATAL_ERROR "the band's file was set aside for its mode\n${out}${err}")
endif()
mode_of(${DATA}/kept 700)
mode_of(${DATA}/kept/sim 700)
mode_of(${DATA}/kept/sim/band.json 600)
mode_of(${DATA}/kept/townpass.log 600)
file(READ ${DATA}/kept/townpass.log log)
if(NOT log MATCHES "\"serMethod\":\"base.cfg\"")
  message(FATAL_ERROR "the log holds no request\n${log}")
endif()
file(REMOVE_RECURSE ${DATA})
