# The launcher's layer order where the build keeps it (cmake/launcher_layers.cmake): each layer's
# include path. A case compiles one include as a source of the layer would, with the include
# directories of the layer's library (its own and those of what it uses), and the header must be
# found when it lies below the layer and not be found when it lies above or beside it.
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

set(layer_probes "${CMAKE_CURRENT_BINARY_DIR}/layer_probes")
foreach(entry IN LISTS launcher_layer_rule_cases)
  string(REPLACE "|" ";" entry "${entry}")
  list(TRANSFORM entry STRIP)
  list(GET entry 0 layer)
  list(GET entry 1 header)
  list(GET entry 2 verdict)
  string(MAKE_C_IDENTIFIER "${layer}_${header}" probe)
  file(WRITE "${layer_probes}/${probe}.cpp" "#include \"${header}\"\n")
  set(name "unit.layer_rule.${layer}_includes_${header}")
  add_test(NAME "${name}"
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++${CMAKE_CXX_STANDARD} -fsyntax-only
            "-I$<JOIN:$<TARGET_PROPERTY:launcher_${layer},INCLUDE_DIRECTORIES>,;-I>" "${layer_probes}/${probe}.cpp"
    COMMAND_EXPAND_LISTS)
  if(verdict STREQUAL "refused")
    # A header that is gone would be refused too: each refused one must be there to be refused.
    if(NOT EXISTS "${PROJECT_SOURCE_DIR}/src/launcher/${header}" AND NOT EXISTS "${PROJECT_SOURCE_DIR}/src/${header}")
      message(FATAL_ERROR "layer_rule.cmake: ${header} is no header of the launcher")
    endif()
    string(REPLACE "." "\\." pattern "${header}")
    # GCC's words, then clang's.
    set_tests_properties("${name}" PROPERTIES
      PASS_REGULAR_EXPRESSION "${pattern}: No such file or directory;'${pattern}' file not found")
  endif()
endforeach()

# The one way around the include path: a path from the including file's own folder
# ("../held/held_folder.h"). No source of the launcher takes it (grep's 1: nothing found).
add_test(NAME unit.layer_rule.no_include_by_a_relative_path
  COMMAND sh -c "grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*\"\\.\\./' \"$@\"; test $? -eq 1"
          sh "${PROJECT_SOURCE_DIR}/src")
