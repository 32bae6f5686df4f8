# The version resource's settings (LAUNCHER_VERSION_*, cmake/build_settings.cmake). Each version
# must be one Windows can show: 1 to 4 numbers of 16 bits. Its fixed part takes four, padded with
# zeros (2.1 is 2.1.0.0): LAUNCHER_VERSION_PRODUCT_NUMBER and LAUNCHER_VERSION_FILE_NUMBER.
# LAUNCHER_VERSION_RESOURCE tells whether the resource is linked at all: only when a setting is
# given.
# The texts that are versions (cmake/version_texts.cmake: those with a NUMBER).
set(version_kinds "")
get_property(version_keys GLOBAL PROPERTY LAUNCHER_VERSION_TEXTS)
foreach(key IN LISTS version_keys)
  launcher_version_text_field(number ${key} number)
  launcher_version_text_field(setting ${key} setting)
  if(NOT number STREQUAL "-")
    string(REGEX REPLACE "_VERSION$" "" kind "${setting}")
    list(APPEND version_kinds ${kind})
  endif()
endforeach()
foreach(kind IN LISTS version_kinds)
  set(text "${LAUNCHER_VERSION_${kind}_VERSION}")
  set(parts 0 0 0 0)
  if(NOT text STREQUAL "")
    if(NOT text MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
      message(FATAL_ERROR "LAUNCHER_VERSION_${kind}_VERSION \"${text}\" is not a version Windows can show: "
                          "give 1 to 4 numbers with dots between them, e.g. 2.1 or 2.1.0.7")
    endif()
    string(REPLACE "." ";" given "${text}")
    set(parts "")
    foreach(part IN LISTS given)
      if(part GREATER 65535)
        message(FATAL_ERROR "LAUNCHER_VERSION_${kind}_VERSION \"${text}\" holds ${part}, over 65535: "
                            "each number of a Windows version is 16 bits")
      endif()
      math(EXPR part "${part}")  # without leading zeros
      list(APPEND parts ${part})
    endforeach()
    list(LENGTH parts count)
    while(count LESS 4)
      list(APPEND parts 0)
      math(EXPR count "${count} + 1")
    endwhile()
  endif()
  list(JOIN parts "." LAUNCHER_VERSION_${kind}_NUMBER)
endforeach()
set(LAUNCHER_VERSION_RESOURCE OFF)
get_property(launcher_settings GLOBAL PROPERTY LAUNCHER_SETTINGS)
foreach(setting IN LISTS launcher_settings)
  if(setting MATCHES "^LAUNCHER_VERSION_" AND NOT "${${setting}}" STREQUAL "")
    set(LAUNCHER_VERSION_RESOURCE ON)
  endif()
endforeach()
