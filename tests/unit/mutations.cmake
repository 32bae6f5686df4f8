# The exploration's own check: copies of the launcher's logic, each with one by-path act put back
# in place of what the launcher does, each built with the double and the exploration into a test
# that passes only when the exploration finds a run that breaks its rule. A mutation whose text
# is no longer found in its file fails the configure step, so each stays in step with the code.
set(mutant_support_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/mutant_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/attacker_exploration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/staging_fixture.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_packs.cpp
  ${PROJECT_SOURCE_DIR}/tests/double/platform_double.cpp
)

# launcher_mutant(NAME FILE RULES windows|wine FIND text REPLACE text)
function(launcher_mutant name file)
  cmake_parse_arguments(PARSE_ARGV 2 mutant "" "RULES;FIND;REPLACE" "")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${file}")
  file(READ "${PROJECT_SOURCE_DIR}/${file}" text)
  string(FIND "${text}" "${mutant_FIND}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "mutant ${name}: its text is no longer in ${file}")
  endif()
  string(REPLACE "${mutant_FIND}" "${mutant_REPLACE}" text "${text}")
  get_filename_component(base "${file}" NAME)
  set(mutated "${CMAKE_CURRENT_BINARY_DIR}/mutants/${name}/${base}")
  file(CONFIGURE OUTPUT "${mutated}" CONTENT "${text}" @ONLY)
  set(sources "")
  foreach(source ${LAUNCHER_LOGIC_SOURCES})
    if(source STREQUAL file)
      list(APPEND sources "${mutated}")
    else()
      list(APPEND sources "${PROJECT_SOURCE_DIR}/${source}")
    endif()
  endforeach()
  set(wine 0)
  if(mutant_RULES STREQUAL "wine")
    set(wine 1)
  endif()
  add_executable(mutant_${name} ${sources} ${mutant_support_sources})
  launcher_layer_roots(roots)
  target_include_directories(mutant_${name} PRIVATE ${roots}
                             "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}" "${generated_dir}")
  target_compile_definitions(mutant_${name} PRIVATE LAUNCHER_MUTANT_NAME="${name}"
                             LAUNCHER_MUTANT_UNDER_WINE=${wine})
  target_link_libraries(mutant_${name} PRIVATE ZLIB::ZLIB launcher_host_options launcher_test_settings
                        GTest::gtest_main)
  # A mutant leaves checks of the launcher's unused: that is what it is.
  target_compile_options(mutant_${name} PRIVATE -Wno-unused-parameter -Wno-unused-function -Wno-unused-variable -Wno-error)
  add_test(NAME unit.mutant.${name} COMMAND mutant_${name})
endfunction()

# The new folder reopened by its path, its checks on the handle left out and its path taken from
# the new handle: a junction put at the name between the launcher's close and its open leads the
# pack elsewhere.
launcher_mutant(reopen_by_path src/launcher/staging/staging_folder.cpp RULES wine
  FIND [[    if (!keep_if_plain(staging, temp, name)) return kFolderFailed;
    if (kept_its_descriptor(*staging, userSid)) return kFolderMade;]]
  REPLACE [[    platform::CloseHandle(staging->handle);
    staging->handle = platform::open_folder_following_links(staging->path);
    if (staging->handle == platform::kInvalidHandle) {
        show_error(kNoUsableTempFolder);
        return kFolderFailed;
    }
    void strip_final_path_prefix(char16_t* path);
    if (platform::read_final_path(staging->handle, staging->path, kPathBufferUnits) == 0) return kFolderFailed;
    strip_final_path_prefix(staging->path);
    if (platform::read_file_facts(staging->handle, &staging->facts)) return kFolderMade;]])

# A folder set aside without seeing first that the temporary folder's path still leads to it:
# Wine renames by that path, wherever it leads by then.
launcher_mutant(rename_without_recheck src/launcher/staging/staging_folder.cpp RULES wine
  FIND [[        if (!is_still_at_its_path(temp)) return false;
]]
  REPLACE "")

# The tool started by its composed path without seeing that it leads to the file written.
launcher_mutant(start_by_composed_path src/launcher/launch/launch.cpp RULES wine
  FIND [[    bool created = same && create_tool_process(path, platform::CREATE_SUSPENDED, &processInformation);
    if (!same) show_error(kCouldNotStartTool);]]
  REPLACE [[    bool created = byPath != platform::kInvalidHandle &&
                   create_tool_process(path, platform::CREATE_SUSPENDED, &processInformation);]])

# A name deleted without seeing that its handle is at the name: a link the system doesn't mark
# opens as what it leads to, and the deletion deletes that.
launcher_mutant(delete_through_link src/launcher/held/folder_cleanup.cpp RULES windows
  FIND [[    bool deleted = platform::read_facts_on_volume(opened.handle, folder.facts.volume, &opened.facts) &&
                   is_open_at(opened.handle, folder, name);]]
  REPLACE [[    bool deleted = platform::read_facts_on_volume(opened.handle, folder.facts.volume, &opened.facts);]])

# The tool let run without seeing that its image is the file checked: a drive letter re-pointed
# between the check and the creation starts another program.
launcher_mutant(start_without_image_check src/launcher/launch/launch.cpp RULES windows
  FIND [[        if (!was_created_from(tool->process, byPath)) {]]
  REPLACE [[        if (false) {]])
