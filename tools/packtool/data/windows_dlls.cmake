# The reviewed lists of what is part of Windows (pack/windows_dlls.h): one list of DLLs a processor
# and the API sets, compiled in as generated/*.inc so that a pack's verdict depends on the tool's
# build alone, and installed beside docs/inspect-json.md for the reader.
set(windows_dll_lists "${CMAKE_CURRENT_LIST_DIR}/windows-dlls-x64.txt" "${CMAKE_CURRENT_LIST_DIR}/windows-dlls-x86.txt")
set(windows_api_sets "${CMAKE_CURRENT_LIST_DIR}/api-sets.txt")
set(windows_export_lists "${CMAKE_CURRENT_LIST_DIR}/windows-exports-x64.txt"
    "${CMAKE_CURRENT_LIST_DIR}/windows-exports-x86.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${windows_dll_lists} "${windows_api_sets}"
             ${windows_export_lists})

# The lines of a list that say something: comments ("# ...") and blank lines left out.
function(list_entries list out)
  file(STRINGS "${list}" lines)
  set(entries "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line MATCHES ";")
      message(FATAL_ERROR "${list}: '${line}' holds a semicolon, which no entry may")
    elseif(NOT line STREQUAL "")
      list(APPEND entries "${line}")
    endif()
  endforeach()
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

# Each line of a DLL list as {"name", known, "feature"} (nullptr for none).
function(windows_dll_entries list out)
  list_entries("${list}" lines)
  set(entries "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([a-z0-9_.-]+)$")
      string(APPEND entries "{\"${CMAKE_MATCH_1}\", false, nullptr},\n")
    elseif(line MATCHES "^([a-z0-9_.-]+) +known$")
      string(APPEND entries "{\"${CMAKE_MATCH_1}\", true, nullptr},\n")
    elseif(line MATCHES "^([a-z0-9_.-]+) +feature: ([A-Za-z0-9 ().,-]+)$")
      string(APPEND entries "{\"${CMAKE_MATCH_1}\", false, \"${CMAKE_MATCH_2}\"},\n")
    else()
      message(FATAL_ERROR "${list}: '${line}' is not a lower-case file name, then \"known\" or \"feature: NAME\"")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT "${out}" CONTENT "${entries}")
endfunction()
windows_dll_entries("${CMAKE_CURRENT_LIST_DIR}/windows-dlls-x64.txt" "${CMAKE_CURRENT_BINARY_DIR}/generated/windows_dlls_x64.inc")
windows_dll_entries("${CMAKE_CURRENT_LIST_DIR}/windows-dlls-x86.txt" "${CMAKE_CURRENT_BINARY_DIR}/generated/windows_dlls_x86.inc")

list_entries("${windows_api_sets}" api_set_lines)
set(api_set_strings "")
foreach(line IN LISTS api_set_lines)
  if(NOT line MATCHES "^((api-ms-win|ext-ms)-[a-z0-9-]+-[0-9]+)( +([a-z0-9_.-]+))?$")
    message(FATAL_ERROR "${windows_api_sets}: '${line}' is not an API set contract name, then its DLL")
  endif()
  string(APPEND api_set_strings "{\"${CMAKE_MATCH_1}\", \"${CMAKE_MATCH_4}\"},\n")
endforeach()
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/generated/api_sets.inc" CONTENT "${api_set_strings}")

# The export lists, each compiled in whole as one raw string literal (read at first use): the
# lines are function names, which hold no ")exports\"".
foreach(slot x64 x86)
  file(READ "${CMAKE_CURRENT_LIST_DIR}/windows-exports-${slot}.txt" exports)
  if(exports MATCHES "\\)exports\"")
    message(FATAL_ERROR "windows-exports-${slot}.txt holds the literal's end")
  endif()
  # Written as it is (names hold '@', which file(CONFIGURE) would read), and copied only when changed.
  set(inc "${CMAKE_CURRENT_BINARY_DIR}/generated/windows_exports_${slot}.inc")
  file(WRITE "${inc}.new" "R\"exports(${exports})exports\"")
  configure_file("${inc}.new" "${inc}" COPYONLY)
endforeach()

install(FILES ${windows_dll_lists} "${windows_api_sets}" ${windows_export_lists}
        DESTINATION "${CMAKE_INSTALL_DOCDIR}/docs")
