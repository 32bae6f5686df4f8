# The build settings: every value a vendor may change, each declared once in the list below as a
# CMake cache variable (cmake -DNAME=value). The same list is handed on, by the two functions at
# the end, to the Windows sub-builds (launcher_settings_cache_args) and to the tests
# (target launcher_settings_for_tests: each setting as a C string macro of its own name), so a new
# setting is one line here; its use in the launcher goes into src/launcher/build_settings.h.in.
include_guard(GLOBAL)

# launcher_setting(NAME TYPE DEFAULT DOC [BRANDING]): a cache variable, and an entry of the list.
# BRANDING: the setting is part of the product's branding, which the demo's defaults stand in
# for; a release of a build that keeps every branding default is refused (the demo's aside).
function(launcher_setting name type default doc)
  set(${name} "${default}" CACHE ${type} "${doc}")
  set_property(GLOBAL APPEND PROPERTY LAUNCHER_SETTINGS ${name})
  set_property(GLOBAL PROPERTY LAUNCHER_SETTING_DEFAULT_${name} "${default}")
  if("BRANDING" IN_LIST ARGN)
    set_property(GLOBAL APPEND PROPERTY LAUNCHER_BRANDING_SETTINGS ${name})
  endif()
endfunction()

launcher_setting(LAUNCHER_SUPPORT_ADDRESS STRING "support@example.com"
  "E-mail address that ends every error message (at most 185 UTF-16 units)" BRANDING)
launcher_setting(LAUNCHER_STAGING_FOLDER_NAME STRING "QuorvelRansomDecryptor"
  "Name of the folder under the user's temporary directory that the launcher unpacks into" BRANDING)
# FILEPATH: a relative path given on the command line becomes absolute here, before a sub-build
# gets it.
launcher_setting(LAUNCHER_ICON_SOURCE FILEPATH ""
  "The launcher's icon: any .ico file (its images are linked as they are; README: Your icon); empty: the generated icon (one 48 x 48 image at 32 bits per pixel)" BRANDING)
launcher_setting(LAUNCHER_SIGN_DESCRIPTION STRING "Quorvel Decryptor"
  "Description in the released file's signature, shown by Windows (sign.sh's SIGN_DESCRIPTION)" BRANDING)
launcher_setting(LAUNCHER_SIGN_URL STRING ""
  "URL in the released file's signature (sign.sh's SIGN_URL); empty for none" BRANDING)
# The version resource's texts: one setting each, in their own list.
include(${CMAKE_CURRENT_LIST_DIR}/version_texts.cmake)

# The Debian package of the release tools (cmake/packaging.cmake). A product's own name lets two
# products' release tools be installed on one machine side by side: it names the package, its
# folders (share/<name>/, share/doc/<name>/) and, for any name but the default, the folder it
# installs into (/opt/<name>).
launcher_setting(LAUNCHER_PACKAGE_NAME STRING "quorvel-launcher"
  "The Debian package's name (lower case letters, digits, + - .), and the name of its installed folders")
launcher_setting(LAUNCHER_PACKAGE_VERSION STRING ""
  "The Debian package's version; empty: the project's (project() in CMakeLists.txt)")
launcher_setting(LAUNCHER_PACKAGE_MAINTAINER STRING ""
  "The Debian package's maintainer, Name <address>; empty: Quorvel <LAUNCHER_SUPPORT_ADDRESS>")
if(NOT LAUNCHER_PACKAGE_NAME MATCHES "^[a-z0-9][a-z0-9+.-]+$")
  message(FATAL_ERROR "LAUNCHER_PACKAGE_NAME is \"${LAUNCHER_PACKAGE_NAME}\": a Debian package's name is two or more "
                      "lower-case letters, digits, +, - and ., starting with a letter or digit (vendor-tool-launcher)")
endif()
if(NOT LAUNCHER_PACKAGE_VERSION STREQUAL "" AND NOT LAUNCHER_PACKAGE_VERSION MATCHES "^[0-9][A-Za-z0-9.+~-]*$")
  message(FATAL_ERROR "LAUNCHER_PACKAGE_VERSION is \"${LAUNCHER_PACKAGE_VERSION}\": a Debian version starts with a "
                      "digit and holds letters, digits, . + ~ - (2.1.0)")
endif()

# The checks of single settings that CMake can make itself; the icon file is checked where it is
# linked (res/resources.cmake).
if(LAUNCHER_SUPPORT_ADDRESS STREQUAL "")
  message(FATAL_ERROR "LAUNCHER_SUPPORT_ADDRESS is empty; give the e-mail address that ends every error message")
endif()
# (The address becomes a UTF-16 literal; the compiler refuses one over 185 units: messages.cpp.)
include(${CMAKE_CURRENT_LIST_DIR}/staging_folder_name_check.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/version_settings_check.cmake)

# Every setting ends up inside a C string literal or a JSON string.
get_property(launcher_settings GLOBAL PROPERTY LAUNCHER_SETTINGS)
foreach(setting IN LISTS launcher_settings)
  if("${${setting}}" MATCHES "[\"\\\n\r]")
    message(FATAL_ERROR "${setting} must not hold quotes, backslashes or line breaks: ${${setting}}")
  endif()
endforeach()

# The settings as initial cache entries for a sub-build (ExternalProject's CMAKE_CACHE_ARGS).
function(launcher_settings_cache_args out)
  get_property(names GLOBAL PROPERTY LAUNCHER_SETTINGS)
  set(args "")
  foreach(name IN LISTS names)
    get_property(type CACHE ${name} PROPERTY TYPE)
    list(APPEND args "-D${name}:${type}=${${name}}")
  endforeach()
  set(${out} "${args}" PARENT_SCOPE)
endfunction()

# The branding settings as a JSON list for release-settings.json: each one's name, default and
# whether it keeps that default, from which launcher-pack tells the demo's build from a product's.
function(launcher_branding_json out)
  get_property(names GLOBAL PROPERTY LAUNCHER_BRANDING_SETTINGS)
  set(items "")
  foreach(name IN LISTS names)
    get_property(default GLOBAL PROPERTY LAUNCHER_SETTING_DEFAULT_${name})
    if("${${name}}" STREQUAL "${default}")
      set(kept true)
    else()
      set(kept false)
    endif()
    list(APPEND items "{\"setting\": \"${name}\", \"default\": \"${default}\", \"kept\": ${kept}}")
  endforeach()
  list(JOIN items ",\n    " joined)
  set(${out} "[\n    ${joined}\n  ]" PARENT_SCOPE)
endfunction()

# The settings for the tests: each a macro of its own name holding the value as a narrow string
# literal, which also joins a u"" literal (u"... at " LAUNCHER_SUPPORT_ADDRESS).
function(add_launcher_settings_for_tests target)
  get_property(names GLOBAL PROPERTY LAUNCHER_SETTINGS)
  add_library(${target} INTERFACE)
  foreach(name IN LISTS names)
    target_compile_definitions(${target} INTERFACE "${name}=\"${${name}}\"")
  endforeach()
endfunction()
