# LAUNCHER_STAGING_FOLDER_NAME must be a name the launcher can make under %TEMP%: the rule is the
# one every pack entry's name obeys (src/launcher/pack_reader/file_names.cpp), compiled with a small checker
# (file_name_checker.cpp) and run on the name. Checked once per name, by the host build; the
# Windows sub-builds get the checked value.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
if(DEFINED CACHE{LAUNCHER_STAGING_FOLDER_NAME_CHECKED}
   AND "$CACHE{LAUNCHER_STAGING_FOLDER_NAME_CHECKED}" STREQUAL "${LAUNCHER_STAGING_FOLDER_NAME}")
  return()
endif()
get_filename_component(launcher_src "${CMAKE_CURRENT_LIST_DIR}/../src/launcher" ABSOLUTE)
set(name_file "${CMAKE_BINARY_DIR}/CMakeFiles/staging_folder_name.txt")
file(WRITE "${name_file}" "${LAUNCHER_STAGING_FOLDER_NAME}")
try_run(name_check_run name_check_compiled
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/file_name_checker.cpp" "${launcher_src}/pack_reader/file_names.cpp"
  CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${launcher_src}"
  CXX_STANDARD 17
  COMPILE_OUTPUT_VARIABLE name_check_compile_output
  RUN_OUTPUT_VARIABLE name_check_verdict
  ARGS "${name_file}")
if(NOT name_check_compiled)
  message(FATAL_ERROR "Could not build the staging folder name check (cmake/file_name_checker.cpp):\n"
                      "${name_check_compile_output}")
endif()
if(NOT name_check_run EQUAL 0)
  message(FATAL_ERROR "LAUNCHER_STAGING_FOLDER_NAME \"${LAUNCHER_STAGING_FOLDER_NAME}\" ${name_check_verdict}: "
                      "Windows could not make the staging folder under that name, so every run would fail. "
                      "Choose a plain folder name, e.g. -DLAUNCHER_STAGING_FOLDER_NAME=MyToolLauncher")
endif()
set(LAUNCHER_STAGING_FOLDER_NAME_CHECKED "${LAUNCHER_STAGING_FOLDER_NAME}" CACHE INTERNAL
    "The staging folder name that last passed the file-name rule")
