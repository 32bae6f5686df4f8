# One man page, at build time: help2man over PROGRAM (a wrapper from cmake/manpages.cmake), with
# the page's one-line description taken from launcher-pack's own list of commands, and a
# SEE ALSO section naming the other pages. Writes OUTPUT (PAGE.1.gz, gzip -9n as Debian does).
#   cmake -DHELP2MAN=... -DPROGRAM=.../launcher-pack-pack -DTOOL=launcher-pack -DSEE_ALSO=a,b
#         -DDOCDIR=share/doc/quorvel-launcher
#         -DOUTPUT=.../launcher-pack-pack.1.gz -P make_manpage.cmake
get_filename_component(page "${PROGRAM}" NAME)
if(page STREQUAL "launcher-pack")
  set(name "make, embed, sign and inspect the packs of the Quorvel launcher")
elseif(page STREQUAL "sign.sh")
  set(name "sign a released launcher with Authenticode")
else()
  # "  pack      compress files into one pack" in the "Commands:" block of launcher-pack --help.
  string(REGEX REPLACE "^launcher-pack-" "" command "${page}")
  execute_process(COMMAND "${TOOL}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT help MATCHES "\n  ${command}  +([^\n]+)")
    message(FATAL_ERROR "launcher-pack --help names no command '${command}' with a description")
  endif()
  set(name "${CMAKE_MATCH_1}")
endif()

string(REGEX REPLACE "\\.1\\.gz$" ".1" manual "${OUTPUT}")
set(include_file "${manual}.h2m")
set(see_also "[SEE ALSO]\n")
string(REPLACE "," ";" see_also_pages "${SEE_ALSO}")
list(JOIN see_also_pages " (1),\n.BR " others)
string(APPEND see_also ".BR ${others} (1)\n.PP\nThe full documentation: README.md and docs/ in ${DOCDIR} "
                       "under the install prefix.\n")
file(WRITE "${include_file}" "${see_also}")

execute_process(
  COMMAND "${HELP2MAN}" --no-info --section=1 "--name=${name}" "--include=${include_file}"
          "--output=${manual}" "${PROGRAM}"
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man couldn't make ${page}(1) from '${PROGRAM} --help':\n${errors}")
endif()
execute_process(COMMAND gzip -9nf "${manual}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip couldn't compress ${manual}")
endif()
