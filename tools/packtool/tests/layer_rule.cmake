# The layer order where the build keeps it: each layer's include path. A case compiles one include
# as a source of the layer would, with the include directories of the layer's library (its own and
# those of what it links), and the header must be found when it lies below the layer and not be
# found when it lies above or beside it.
set(layer_rule_cases
  # layer    header                        verdict
  "common   | pe/pe_bytes.h                | refused"  # up
  "pe       | pack/pack_layout.h           | refused"
  "pack     | release/release_settings.h   | refused"  # beside
  "release  | pack/pack_layout.h           | refused"
  "inspect  | embed/embed_packs.h          | refused"
  "embed    | inspect/image_report.h       | refused"
  "embed    | ship/ship_release.h          | refused"
  "ship     | commands/command_line.h      | refused"
  "commands | run/run.h                    | refused"  # the launcher beyond its pack reader
  "common   | platform/platform.h          | refused"
  "common   | launcher/pack_reader.h       | found"  # the launcher's pack reader is under them all
  "pack     | pe/pe_image.h                | found"
  "ship     | common/output_checks.h       | found"
  "commands | ship/ship_release.h          | found")

set(layer_probes "${CMAKE_CURRENT_BINARY_DIR}/layer_probes")
foreach(entry IN LISTS layer_rule_cases)
  string(REPLACE "|" ";" entry "${entry}")
  list(TRANSFORM entry STRIP)
  list(GET entry 0 layer)
  list(GET entry 1 header)
  list(GET entry 2 verdict)
  string(MAKE_C_IDENTIFIER "${layer}_${header}" probe)
  file(WRITE "${layer_probes}/${probe}.cpp" "#include \"${header}\"\n")
  set(name "packtool.layer_rule.${layer}_includes_${header}")
  add_test(NAME "${name}"
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++${CMAKE_CXX_STANDARD} -fsyntax-only
            "-I$<JOIN:$<TARGET_PROPERTY:packtool_${layer},INCLUDE_DIRECTORIES>,;-I>" "${layer_probes}/${probe}.cpp"
    COMMAND_EXPAND_LISTS)
  if(verdict STREQUAL "refused")
    # A header that is gone would be refused too: each refused one must be there to be refused.
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${header}" AND NOT EXISTS "${PROJECT_SOURCE_DIR}/src/launcher/${header}"
       AND NOT EXISTS "${PROJECT_SOURCE_DIR}/src/${header}")
      message(FATAL_ERROR "layer_rule.cmake: ${header} is no header of the tool or the launcher")
    endif()
    string(REPLACE "." "\\." pattern "${header}")
    # GCC's words, then clang's.
    set_tests_properties("${name}" PROPERTIES
      PASS_REGULAR_EXPRESSION "${pattern}: No such file or directory;'${pattern}' file not found")
  endif()
endforeach()

# The one way around the include path: a path from the including file's own folder
# ("../release/release_checks.h"). No source of the tool takes it (grep's 1: nothing found).
set(layer_folders "")
get_property(packtool_layers GLOBAL PROPERTY packtool_layers)
foreach(layer IN LISTS packtool_layers)
  string(REPLACE "packtool_" "" folder "${layer}")
  list(APPEND layer_folders "${CMAKE_CURRENT_SOURCE_DIR}/${folder}")
endforeach()
add_test(NAME packtool.layer_rule.no_include_by_a_relative_path
  COMMAND sh -c "grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*\"\\.\\./' \"$@\"; test $? -eq 1" sh ${layer_folders})
