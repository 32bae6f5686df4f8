# The launcher's layers, from the top (README: where a change goes):
#   run/          the whole run, top to bottom, and the image's entry (main.cpp)
#   extract/      the chosen pack found, checked whole and written into the staging folder
#   launch/       the tool started from the staging folder
#   staging/      the temporary folder held and checked; the staging folder made the launcher's own
#   held/         held folders: every name reached relative to one, removal that never follows a
#                 link, the set-aside names, final paths read back
#   messages/     every message with its icon and exit code
#   pack_reader/  the pack format and the file-name rules (launcher-pack's ground floor too)
#   text/         UTF-16 text over the platform's formatting
#   platform      src/platform: the Windows operations the logic calls (platform.h)
#
# Each folder is a layer that uses only the layers named in its USES, all made before it. A header
# is included by its path from the layer's folder's parent ("held/held_folder.h"), but no folder
# above the layers is on an include path: each layer's library puts only a link to its own folder
# there (in launcher_layers/<layer>/ of the build tree) and hands it on to what uses it. So an
# include against the order, up or sideways, names a header the compiler can't find;
# tests/unit/layer_rule.cmake checks that it does. USES_PRIVATELY is a layer whose headers the
# layer's sources include but its own headers don't: what uses the layer doesn't get it.
#
# The table is read by each side: the host makes each layer a library of its own (host.cmake),
# the Windows side compiles them all into the image's objects (launcher_image.cmake).
# LAUNCHER_LOGIC_SOURCES is every layer's sources, from the bottom up, by their paths in the
# source tree.
set(LAUNCHER_LOGIC_SOURCES "")
function(launcher_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "FOLDER" "USES;USES_PRIVATELY;SOURCES")
  get_property(made GLOBAL PROPERTY launcher_layers)
  foreach(used IN LISTS layer_USES layer_USES_PRIVATELY)
    if(NOT used IN_LIST made)
      message(FATAL_ERROR "launcher_layer(${name}): ${used} is no layer below ${name}")
    endif()
  endforeach()
  set(root "${PROJECT_BINARY_DIR}/launcher_layers/${name}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${layer_FOLDER}" "${root}/${name}" SYMBOLIC)
  list(TRANSFORM layer_SOURCES PREPEND "${layer_FOLDER}/")
  set_property(GLOBAL APPEND PROPERTY launcher_layers ${name})
  set_property(GLOBAL PROPERTY launcher_layer_${name}_root "${root}")
  set_property(GLOBAL PROPERTY launcher_layer_${name}_uses ${layer_USES})
  set_property(GLOBAL PROPERTY launcher_layer_${name}_uses_privately ${layer_USES_PRIVATELY})
  set_property(GLOBAL PROPERTY launcher_layer_${name}_sources ${layer_SOURCES})
  set(LAUNCHER_LOGIC_SOURCES ${LAUNCHER_LOGIC_SOURCES} ${layer_SOURCES} PARENT_SCOPE)
endfunction()

# Every layer's include folder: for a build that compiles all the layers as one (the image's
# objects, the mutants).
function(launcher_layer_roots out)
  get_property(layers GLOBAL PROPERTY launcher_layers)
  set(roots "")
  foreach(layer IN LISTS layers)
    get_property(root GLOBAL PROPERTY launcher_layer_${layer}_root)
    list(APPEND roots "${root}")
  endforeach()
  set(${out} ${roots} PARENT_SCOPE)
endfunction()

# The platform layer's sources are Windows' (launcher_image.cmake) or the test double's
# (tests/double): here its header alone.
launcher_layer(platform FOLDER src/platform)
launcher_layer(text FOLDER src/launcher/text USES_PRIVATELY platform SOURCES text.cpp)
launcher_layer(pack_reader FOLDER src/launcher/pack_reader USES text SOURCES file_names.cpp pack_reader.cpp)
launcher_layer(messages FOLDER src/launcher/messages USES_PRIVATELY platform text SOURCES messages.cpp)
launcher_layer(held FOLDER src/launcher/held USES platform text SOURCES
  final_path.cpp
  held_folder.cpp
  set_aside_names.cpp
  folder_cleanup.cpp
)
launcher_layer(staging FOLDER src/launcher/staging USES held platform USES_PRIVATELY messages text SOURCES
  temp_folder.cpp
  staging_folder.cpp
)
launcher_layer(launch FOLDER src/launcher/launch USES_PRIVATELY held messages platform text SOURCES launch.cpp)
launcher_layer(extract FOLDER src/launcher/extract USES held pack_reader USES_PRIVATELY launch messages platform text
               SOURCES extract.cpp)
launcher_layer(run FOLDER src/launcher/run USES_PRIVATELY extract launch staging held pack_reader messages platform text
               SOURCES run.cpp)
