# The launcher's layer order where the build keeps it (cmake/launcher_layers.cmake): each layer's
# include path, probed as cmake/layer_probes.cmake says.
set(launcher_layer_rule_cases
  # layer       header                       verdict
  "text        | held/held_folder.h          | refused"  # up
  "pack_reader | platform/platform.h         | refused"  # the tool's ground floor too: no platform
  "pack_reader | messages/messages.h         | refused"  # beside
  "messages    | pack_reader/pack_reader.h   | refused"
  "held        | staging/temp_folder.h       | refused"  # the held folders need no temporary folder's
  "held        | messages/messages.h         | refused"  # nor show a message
  "staging     | extract/extract.h           | refused"
  "launch      | staging/staging_folder.h    | refused"
  "extract     | staging/staging_folder.h    | refused"
  "extract     | run/run.h                   | refused"
  "text        | platform/platform.h         | found"
  "held        | text/text.h                 | found"
  "staging     | held/folder_cleanup.h       | found"
  "extract     | launch/launch.h             | found"
  "run         | staging/temp_folder.h       | found")

include(${PROJECT_SOURCE_DIR}/cmake/layer_probes.cmake)
add_layer_probes(TESTS unit LIBRARIES launcher_ HEADERS "${PROJECT_SOURCE_DIR}/src/launcher" "${PROJECT_SOURCE_DIR}/src"
                 CASES ${launcher_layer_rule_cases})

# The one way around the include path: a path from the including file's own folder
# ("../held/held_folder.h"). No source of the launcher takes it (grep's 1: nothing found).
add_test(NAME unit.layer_rule.no_include_by_a_relative_path
  COMMAND sh -c "grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*\"\\.\\./' \"$@\"; test $? -eq 1"
          sh "${PROJECT_SOURCE_DIR}/src")
