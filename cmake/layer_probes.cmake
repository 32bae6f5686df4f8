# The probe of a layer order where the build keeps it: each case compiles one include as a source
# of the layer would, with the include directories of the layer's library (its own and those of
# what it uses), and the header must be found when it lies below the layer and not be found when
# it lies above or beside it. For the launcher's layers (tests/unit/layer_rule.cmake) and the
# tool's (tools/packtool/tests/layer_rule.cmake).
#
# add_layer_probes(TESTS test-name-prefix LIBRARIES library-name-prefix HEADERS folder...
#                  CASES "layer | header | refused|found"...)
function(add_layer_probes)
  cmake_parse_arguments(PARSE_ARGV 0 probe "" "TESTS;LIBRARIES" "HEADERS;CASES")
  set(probes "${CMAKE_CURRENT_BINARY_DIR}/layer_probes")
  foreach(entry IN LISTS probe_CASES)
    string(REPLACE "|" ";" entry "${entry}")
    list(TRANSFORM entry STRIP)
    list(GET entry 0 layer)
    list(GET entry 1 header)
    list(GET entry 2 verdict)
    string(MAKE_C_IDENTIFIER "${layer}_${header}" name)
    file(WRITE "${probes}/${name}.cpp" "#include \"${header}\"\n")
    set(test "${probe_TESTS}.layer_rule.${layer}_includes_${header}")
    add_test(NAME "${test}"
      COMMAND ${CMAKE_CXX_COMPILER} -std=c++${CMAKE_CXX_STANDARD} -fsyntax-only
              "-I$<JOIN:$<TARGET_PROPERTY:${probe_LIBRARIES}${layer},INCLUDE_DIRECTORIES>,;-I>" "${probes}/${name}.cpp"
      COMMAND_EXPAND_LISTS)
    if(verdict STREQUAL "refused")
      # A header that is gone would be refused too: each refused one must be there to be refused.
      set(there FALSE)
      foreach(folder IN LISTS probe_HEADERS)
        if(EXISTS "${folder}/${header}")
          set(there TRUE)
        endif()
      endforeach()
      if(NOT there)
        message(FATAL_ERROR "add_layer_probes: ${header} is in none of ${probe_HEADERS}")
      endif()
      string(REPLACE "." "\\." pattern "${header}")
      # GCC's words, then clang's.
      set_tests_properties("${test}" PROPERTIES
        PASS_REGULAR_EXPRESSION "${pattern}: No such file or directory;'${pattern}' file not found")
    endif()
  endforeach()
endfunction()
