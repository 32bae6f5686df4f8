# The version resource's resource script (version_info.rc.in) as the build's settings give it
# (LAUNCHER_VERSION_*, checked in cmake/version_settings_check.cmake), or "" when none is given:
# the launcher's resources and the tool's test image both append it to their scripts.
include_guard(GLOBAL)

# Its texts in Windows' order: each key of the string table, then the setting that gives it
# (LAUNCHER_VERSION_ and this name).
function(launcher_version_texts out)
  set(${out} CompanyName COMPANY FileDescription FILE_DESCRIPTION FileVersion FILE_VERSION
             LegalCopyright COPYRIGHT ProductName PRODUCT_NAME ProductVersion PRODUCT_VERSION PARENT_SCOPE)
endfunction()

function(launcher_version_resource_script out)
  if(NOT LAUNCHER_VERSION_RESOURCE)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  launcher_version_texts(texts)
  set(version_values "")
  while(texts)
    list(POP_FRONT texts key setting)
    if(NOT LAUNCHER_VERSION_${setting} STREQUAL "")
      string(APPEND version_values "      VALUE \"${key}\", \"${LAUNCHER_VERSION_${setting}}\"\n")
    endif()
  endwhile()
  string(REPLACE "." "," file_version_numbers "${LAUNCHER_VERSION_FILE_NUMBER}")
  string(REPLACE "." "," product_version_numbers "${LAUNCHER_VERSION_PRODUCT_NUMBER}")
  set(template "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version_info.rc.in")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${template}")
  file(READ "${template}" script)
  string(CONFIGURE "${script}" script @ONLY)
  set(${out} "${script}" PARENT_SCOPE)
endfunction()
