# The commands' own files against command_includes.cmake, and probes that show what it refuses:
# each probe is a file of that name holding that one include.
set(command_include_script "${CMAKE_CURRENT_SOURCE_DIR}/tests/commands/command_includes.cmake")
file(GLOB command_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/commands/*_command.cpp"
                                          "${CMAKE_CURRENT_SOURCE_DIR}/commands/*_command.h")
list(JOIN command_files "|" command_files)
add_test(NAME packtool.command_includes.no_command_includes_another
         COMMAND ${CMAKE_COMMAND} "-DFILES=${command_files}" -P "${command_include_script}")

set(command_include_probes
  # file                 include                              verdict
  "release_command.cpp | \"commands/inspect_command.h\"      | refused"
  "inspect_command.h   | <commands/release_command.h>        | refused"
  "verify_command.cpp  |  \"commands/release_command.h\"     | refused"
  "release_command.cpp | \"commands/release_command.h\"      | allowed"  # its own header
  "inspect_command.cpp | \"commands/release_request.h\"      | allowed"  # what commands share
  "inspect_command.cpp | \"commands/problem_report.h\"       | allowed")
set(command_include_probe_root "${CMAKE_CURRENT_BINARY_DIR}/command_include_probes")
foreach(entry IN LISTS command_include_probes)
  string(REPLACE "|" ";" entry "${entry}")
  list(TRANSFORM entry STRIP)
  list(GET entry 0 file)
  list(GET entry 1 included)
  list(GET entry 2 verdict)
  string(MAKE_C_IDENTIFIER "${file}_${included}" probe)
  set(probe_file "${command_include_probe_root}/${probe}/${file}")
  file(WRITE "${probe_file}" "#include ${included}\n")
  set(name "packtool.command_includes.${file}_includes_${included}")
  string(REPLACE "\"" "" name "${name}")
  add_test(NAME "${name}" COMMAND ${CMAKE_COMMAND} "-DFILES=${probe_file}" -P "${command_include_script}")
  if(verdict STREQUAL "refused")
    set_tests_properties("${name}" PROPERTIES PASS_REGULAR_EXPRESSION "a command includes another command's header")
  endif()
endforeach()
