# The layer order where the build keeps it: each layer's include path, probed as
# cmake/layer_probes.cmake says.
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

include(${PROJECT_SOURCE_DIR}/cmake/layer_probes.cmake)
add_layer_probes(TESTS packtool LIBRARIES packtool_
                 HEADERS "${CMAKE_CURRENT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/src/launcher" "${PROJECT_SOURCE_DIR}/src"
                 CASES ${layer_rule_cases})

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
