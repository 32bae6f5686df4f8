# Tests of the build itself: configures of small or whole builds in scratch folders.
set(configure_scratch "${PROJECT_BINARY_DIR}/configure-tests")

# A setting's value that the build could never use is refused at configure time, naming the
# setting, the value and the reason. Each case: "SETTING|VALUE|REASON" (the reason as a regular
# expression; CMake may wrap it).
function(refused_setting_tests label)
  set(case 0)
  foreach(entry IN LISTS ARGN)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 setting)
    list(GET entry 1 value)
    list(GET entry 2 reason)
    math(EXPR case "${case} + 1")
    string(REPLACE " " "[ \n]+" reason "${reason}")
    string(REPLACE "." "\\." shown "${value}")
    add_test(NAME build.${label}.${case}
      COMMAND ${CMAKE_COMMAND} -S "${PROJECT_SOURCE_DIR}/cmake/settings_probe"
              -B "${configure_scratch}/${label}-${case}" "-D${setting}=${value}")
    set_tests_properties(build.${label}.${case} PROPERTIES
      PASS_REGULAR_EXPRESSION "${setting} \"${shown}\"[ \n]+${reason}" TIMEOUT 120)
  endforeach()
endfunction()

# A staging folder name the launcher could never make, with the reason the file-name rule gives;
# a plain one with a blank is taken.
refused_setting_tests(staging_folder_name_refused
  "LAUNCHER_STAGING_FOLDER_NAME|CON|names a Windows device"
  "LAUNCHER_STAGING_FOLDER_NAME|nul.txt|names a Windows device"
  "LAUNCHER_STAGING_FOLDER_NAME|COM1.log|names a Windows device"
  "LAUNCHER_STAGING_FOLDER_NAME|Tool<1>|holds one of"
  "LAUNCHER_STAGING_FOLDER_NAME|Tool.|ends in a dot or a blank"
  "LAUNCHER_STAGING_FOLDER_NAME|LPT1|names a Windows device"
  "LAUNCHER_STAGING_FOLDER_NAME|a/b|holds \\\\, / or :")
add_test(NAME build.staging_folder_name_taken
  COMMAND ${CMAKE_COMMAND} -S "${PROJECT_SOURCE_DIR}/cmake/settings_probe"
          -B "${configure_scratch}/folder-name-taken" "-DLAUNCHER_STAGING_FOLDER_NAME=Vendor Tool 2")
set_tests_properties(build.staging_folder_name_taken PROPERTIES TIMEOUT 120)

# A version the version resource couldn't hold.
refused_setting_tests(version_refused
  "LAUNCHER_VERSION_FILE_VERSION|2.x|is not a version Windows can show"
  "LAUNCHER_VERSION_PRODUCT_VERSION|1.2.3.4.5|is not a version Windows can show"
  "LAUNCHER_VERSION_PRODUCT_VERSION|v2|is not a version Windows can show"
  "LAUNCHER_VERSION_FILE_VERSION|2.70000|holds 70000, over 65535")

# The tool-only build configures and builds on its own: launcher-pack and the launcher image.
add_test(NAME build.tool_only
  COMMAND bash "${PROJECT_SOURCE_DIR}/tests/build/tool_only_build_test.sh" "${PROJECT_SOURCE_DIR}"
          "${configure_scratch}/tool-only")
set_tests_properties(build.tool_only PROPERTIES TIMEOUT 1200 LABELS slow_build)
