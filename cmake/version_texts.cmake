# The texts of the version resource, each once. From this list come the build settings that set
# them (cmake/build_settings.cmake includes it where they stand among the others), the resource
# script's string table (res/version_resource.cmake), the "version_resource" block of
# release-settings.json and launcher-pack's table of them (release/version_expectations.cpp, from
# the generated version_texts.inc), by which it checks a released image and reads a release
# file's "version" block (both in tools/packtool/CMakeLists.txt).
include_guard(GLOBAL)

# launcher_version_text(KEY NAME FACT FILE_KEY NUMBER SETTING DOC)
#   KEY       its key in release-settings.json and in inspect's JSON: product_version
#   NAME      its key in the resource's string table: ProductVersion
#   FACT      the fact of inspect that checks it: product version
#   FILE_KEY  its key in a release file's "version" block: product-version
#   NUMBER    the member of VersionResource (pe/pe_version.h) that holds it as four numbers too,
#             or - for a text that is no version; its setting then ends in _VERSION, and the
#             four numbers are LAUNCHER_VERSION_<that setting without _VERSION>_NUMBER
#   SETTING   the build setting that gives it, LAUNCHER_VERSION_ and this; - for a text that
#             only a release sets
#   DOC       that setting's help
function(launcher_version_text key name fact file_key number setting doc)
  if(NOT number STREQUAL "-" AND NOT setting MATCHES "_VERSION$")
    message(FATAL_ERROR "version_texts.cmake: ${key} is a version, so its setting ends in _VERSION, not ${setting}")
  endif()
  set_property(GLOBAL APPEND PROPERTY LAUNCHER_VERSION_TEXTS ${key})
  foreach(field name fact file_key number setting)
    set_property(GLOBAL PROPERTY LAUNCHER_VERSION_TEXT_${key}_${field} "${${field}}")
  endforeach()
  if(NOT setting STREQUAL "-")
    launcher_setting(LAUNCHER_VERSION_${setting} STRING "" "${doc}" BRANDING)
  endif()
endfunction()

# The field of one text.
function(launcher_version_text_field out key field)
  get_property(value GLOBAL PROPERTY LAUNCHER_VERSION_TEXT_${key}_${field})
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The version resource, which Windows shows in the file's properties: linked only when one of
# the settings is given, so that by default the image carries no version resource at all.
# In the order the facts and the JSON list them.
launcher_version_text(product_name "ProductName" "product name" product-name - PRODUCT_NAME
  "Version resource: the product name (ProductName); every LAUNCHER_VERSION_* empty: no version resource")
launcher_version_text(product_version "ProductVersion" "product version" product-version productVersion PRODUCT_VERSION
  "Version resource: the product version (ProductVersion), 1 to 4 numbers 0-65535 with dots: 2.1 or 2.1.0.7")
launcher_version_text(file_version "FileVersion" "file version" file-version fileVersion FILE_VERSION
  "Version resource: the file version (FileVersion), 1 to 4 numbers 0-65535 with dots: 2.1 or 2.1.0.7")
launcher_version_text(company "CompanyName" "company" company - COMPANY
  "Version resource: the company name (CompanyName)")
launcher_version_text(file_description "FileDescription" "file description" description - FILE_DESCRIPTION
  "Version resource: the file description (FileDescription), Task Manager's name for the running launcher")
launcher_version_text(copyright "LegalCopyright" "copyright" copyright - COPYRIGHT
  "Version resource: the copyright notice (LegalCopyright), in UTF-8: © 2027 Vendor Ltd")
launcher_version_text(original_file_name "OriginalFilename" "original file name" original-file-name - - "")
launcher_version_text(internal_name "InternalName" "internal name" internal-name - - "")

# The "version_resource" block of release-settings.json: each text a build setting gives, with
# its value, and a version's four numbers beside it (KEY_number).
function(launcher_version_texts_json out)
  get_property(keys GLOBAL PROPERTY LAUNCHER_VERSION_TEXTS)
  set(items "")
  foreach(key IN LISTS keys)
    launcher_version_text_field(setting ${key} setting)
    launcher_version_text_field(number ${key} number)
    if(setting STREQUAL "-")
      continue()
    endif()
    list(APPEND items "\"${key}\": \"${LAUNCHER_VERSION_${setting}}\"")
    if(NOT number STREQUAL "-")
      string(REGEX REPLACE "_VERSION$" "" kind "${setting}")
      list(APPEND items "\"${key}_number\": \"${LAUNCHER_VERSION_${kind}_NUMBER}\"")
    endif()
  endforeach()
  list(JOIN items ",\n    " joined)
  set(${out} "{\n    ${joined}\n  }" PARENT_SCOPE)
endfunction()

# launcher-pack's table of the texts (release/version_expectations.h: VersionText), one row each.
function(launcher_version_texts_cxx out)
  get_property(keys GLOBAL PROPERTY LAUNCHER_VERSION_TEXTS)
  set(rows "// Made by cmake/version_texts.cmake from its list of the version resource's texts.\n")
  foreach(key IN LISTS keys)
    foreach(field name fact file_key number)
      launcher_version_text_field(${field} ${key} ${field})
    endforeach()
    set(member "")
    if(NOT number STREQUAL "-")
      set(member ", &VersionResource::${number}")
    endif()
    string(APPEND rows "{\"${key}\", u\"${name}\", \"${fact}\", \"${file_key}\"${member}},\n")
  endforeach()
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()
