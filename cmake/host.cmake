# The host (Linux) side: the launcher's logic over the platform test double, its unit tests, the
# release tools, and the Windows builds as sub-builds.
#
# Build shapes:
#   default                  everything: tools, launcher image, tests, benchmarks, demo
#   -DLAUNCHER_TOOL_ONLY=ON  launcher-pack, the launcher image and the signing script alone (no
#                            tests, benchmarks, demo or Windows test programs); the packages it
#                            needs are deps/debian-packages-tool.txt
#   -DBUILD_TESTING=OFF      everything but the tests (no GTest or Wine needed)
#   -DLAUNCHER_WINDOWS_BUILDS=OFF  the host side alone (the sanitizer build)
option(LAUNCHER_TOOL_ONLY "Build launcher-pack, the launcher image and the signing script alone" OFF)
if(LAUNCHER_TOOL_ONLY)
  set(BUILD_TESTING OFF)
  set(LAUNCHER_WINDOWS_BUILDS ON)
endif()
include(${PROJECT_SOURCE_DIR}/cmake/install_layout.cmake)  # install folders, before any install()
option(BUILD_TESTING "Build the tests" ON)
option(LAUNCHER_WINDOWS_BUILDS "Also build the Windows sides (the launcher image, Windows test and demo programs)" ON)
include(${PROJECT_SOURCE_DIR}/cmake/prerequisites.cmake)
if(BUILD_TESTING)
  enable_testing()
  find_package(GTest REQUIRED)
endif()
find_package(ZLIB REQUIRED)

# What every host target of the project's own compiles and links with, as a usage requirement of
# the libraries everything else links: warnings, and the sanitizers in the sanitizer build.
option(LAUNCHER_SANITIZE "Build the host code with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
add_library(launcher_host_options INTERFACE)
target_compile_options(launcher_host_options INTERFACE -Wall -Wextra)
if(LAUNCHER_SANITIZE)
  target_compile_options(launcher_host_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(launcher_host_options INTERFACE -fsanitize=address,undefined)
endif()

# The launcher's layers on the host (cmake/launcher_layers.cmake), each a library of its own
# (launcher_<layer>) that links the layers it uses: the platform layer is its header alone, its
# calls found in the test double. pack_reader is launcher-pack's ground floor too; the others are
# compiled for the tests alone (a build without tests, the tool-only build, compiles them only as
# far as the tool links them).
get_property(launcher_layers GLOBAL PROPERTY launcher_layers)
foreach(layer IN LISTS launcher_layers)
  get_property(root GLOBAL PROPERTY launcher_layer_${layer}_root)
  get_property(uses GLOBAL PROPERTY launcher_layer_${layer}_uses)
  get_property(uses_privately GLOBAL PROPERTY launcher_layer_${layer}_uses_privately)
  get_property(sources GLOBAL PROPERTY launcher_layer_${layer}_sources)
  list(TRANSFORM uses PREPEND launcher_)
  list(TRANSFORM uses_privately PREPEND launcher_)
  if(sources)
    add_library(launcher_${layer} STATIC ${sources})
    target_include_directories(launcher_${layer} PUBLIC "${root}" PRIVATE "${generated_dir}")
    target_link_libraries(launcher_${layer} PUBLIC ${uses} launcher_host_options PRIVATE ${uses_privately})
    set_property(GLOBAL APPEND PROPERTY launcher_layer_libraries launcher_${layer})
    if(NOT BUILD_TESTING)
      set_target_properties(launcher_${layer} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  else()
    add_library(launcher_${layer} INTERFACE)
    target_include_directories(launcher_${layer} INTERFACE "${root}")
  endif()
endforeach()
target_link_libraries(launcher_messages PRIVATE ZLIB::ZLIB)
target_link_libraries(launcher_extract PRIVATE ZLIB::ZLIB)

# The pack format's reader for the release tools: the ground floor of launcher-pack's layers,
# its headers also by the names the tools include them by ("launcher/pack_reader.h", links in the
# build tree). Only the pack reader's and the text layer's folders are on the tools' include path,
# so they can't reach the rest of the launcher.
set(pack_reader_headers "${PROJECT_BINARY_DIR}/pack_reader_headers")
file(MAKE_DIRECTORY "${pack_reader_headers}/launcher")
foreach(header pack_reader/pack_reader.h pack_reader/file_names.h text/text.h)
  get_filename_component(name "${header}" NAME)
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/launcher/${header}" "${pack_reader_headers}/launcher/${name}" SYMBOLIC)
endforeach()
target_include_directories(launcher_pack_reader PUBLIC "${pack_reader_headers}")

# The launcher's logic whole, for the tests, and the platform layer's test double: only tests
# link them (the double's object is linked whole, so the logic's calls into the platform layer
# find it).
if(BUILD_TESTING)
  add_library(launcher_logic INTERFACE)
  list(TRANSFORM launcher_layers PREPEND launcher_ OUTPUT_VARIABLE launcher_layer_targets)
  target_include_directories(launcher_logic INTERFACE "${generated_dir}")
  target_link_libraries(launcher_logic INTERFACE ${launcher_layer_targets} ZLIB::ZLIB launcher_host_options)
  add_library(platform_double OBJECT tests/double/platform_double.cpp)
  target_include_directories(platform_double PUBLIC tests)
  target_link_libraries(platform_double PUBLIC launcher_logic)
endif()

# The build settings as the tests see them (cmake/build_settings.cmake).
add_launcher_settings_for_tests(launcher_test_settings)

add_subdirectory(tools/packtool)
# The tool's layers have the host options through the launcher's pack reader at their bottom; the
# PE tests' fixture writer links none of the project's libraries, so it is given them here.
if(BUILD_TESTING)
  target_link_libraries(pe_make_fixture_resources PRIVATE launcher_host_options)
endif()
if(BUILD_TESTING)
  add_subdirectory(tests/unit)
  add_subdirectory(tests/contract)
  add_subdirectory(tests/fuzz)
  add_subdirectory(bench)
  add_subdirectory(tests/res)
endif()
if(LAUNCHER_WINDOWS_BUILDS)
  include(${PROJECT_SOURCE_DIR}/cmake/windows_builds.cmake)
  if(BUILD_TESTING)
    add_subdirectory(tests/e2e)  # the Wine tests need the Windows programs
    add_subdirectory(tests/release)
    include(${PROJECT_SOURCE_DIR}/cmake/configure_tests.cmake)
  endif()
endif()

include(${PROJECT_SOURCE_DIR}/cmake/packaging.cmake)
