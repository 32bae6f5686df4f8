# One command's file includes no other command's header ("commands/inspect_command.h" in
# release_command.cpp): what two commands share lives in a file of its own in commands/
# (problem_report.h, release_request.h). Run as
#   cmake -DFILES=a_command.cpp;b_command.h -P command_includes.cmake
# it names each such include and fails. main.cpp, the table of the commands, is no command.
string(REPLACE "|" ";" FILES "${FILES}")
set(faults "")
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME_WE)
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]commands/[a-z0-9_]+_command\\.h[\">]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE ".*commands/([a-z0-9_]+_command)\\.h.*" "\\1" included "${line}")
    if(NOT included STREQUAL name)
      string(APPEND faults "\n  ${file}: ${line}")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "a command includes another command's header; move what they share into a file "
                      "of its own in commands/:${faults}")
endif()
