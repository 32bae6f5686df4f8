# Tests of the build itself: configures of small or whole builds in scratch folders.
set(configure_scratch "${PROJECT_BINARY_DIR}/configure-tests")

# A staging folder name the launcher could never make is refused at configure time, with the
# reason the file-name rule gives; a plain one with a blank is taken.
set(refused_folder_names
  "CON|names a Windows device"
  "nul.txt|names a Windows device"
  "COM1.log|names a Windows device"
  "Tool<1>|holds one of"
  "Tool.|ends in a dot or a blank"
  "LPT1|names a Windows device"
  "a/b|holds \\\\, / or :")
set(case 0)
foreach(entry IN LISTS refused_folder_names)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 reason)
  math(EXPR case "${case} + 1")
  string(REPLACE " " "[ \n]+" reason "${reason}")  # CMake wraps its messages
  add_test(NAME build.staging_folder_name_refused.${case}
    COMMAND ${CMAKE_COMMAND} -S "${PROJECT_SOURCE_DIR}/cmake/settings_probe"
            -B "${configure_scratch}/folder-name-${case}" "-DLAUNCHER_STAGING_FOLDER_NAME=${name}")
  set_tests_properties(build.staging_folder_name_refused.${case} PROPERTIES
    PASS_REGULAR_EXPRESSION "LAUNCHER_STAGING_FOLDER_NAME \"${name}\"[ \n]+${reason}" TIMEOUT 120)
endforeach()
add_test(NAME build.staging_folder_name_taken
  COMMAND ${CMAKE_COMMAND} -S "${PROJECT_SOURCE_DIR}/cmake/settings_probe"
          -B "${configure_scratch}/folder-name-taken" "-DLAUNCHER_STAGING_FOLDER_NAME=Vendor Tool 2")
set_tests_properties(build.staging_folder_name_taken PROPERTIES TIMEOUT 120)

# A version the version resource couldn't hold is refused at configure time, naming the setting.
set(refused_versions
  "LAUNCHER_VERSION_FILE_VERSION|2.x|is not a version Windows can show"
  "LAUNCHER_VERSION_PRODUCT_VERSION|1.2.3.4.5|is not a version Windows can show"
  "LAUNCHER_VERSION_PRODUCT_VERSION|v2|is not a version Windows can show"
  "LAUNCHER_VERSION_FILE_VERSION|2.70000|holds 70000, over 65535")
set(case 0)
foreach(entry IN LISTS refused_versions)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 setting)
  list(GET entry 1 version)
  list(GET entry 2 reason)
  math(EXPR case "${case} + 1")
  string(REPLACE " " "[ \n]+" reason "${reason}")
  string(REPLACE "." "\\." shown "${version}")
  add_test(NAME build.version_refused.${case}
    COMMAND ${CMAKE_COMMAND} -S "${PROJECT_SOURCE_DIR}/cmake/settings_probe"
            -B "${configure_scratch}/version-${case}" "-D${setting}=${version}")
  set_tests_properties(build.version_refused.${case} PROPERTIES
    PASS_REGULAR_EXPRESSION "${setting} \"${shown}\"[ \n]+${reason}" TIMEOUT 120)
endforeach()

# The tool-only build configures and builds on its own: launcher-pack and the launcher image.
add_test(NAME build.tool_only
  COMMAND bash "${PROJECT_SOURCE_DIR}/tests/build/tool_only_build_test.sh" "${PROJECT_SOURCE_DIR}"
          "${configure_scratch}/tool-only")
set_tests_properties(build.tool_only PROPERTIES TIMEOUT 1200 LABELS slow_build)
