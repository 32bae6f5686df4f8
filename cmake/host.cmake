# The host (Linux) side: the launcher's logic over the platform test double, its unit tests, the
# release tools, and the Windows builds as sub-builds.
# BUILD_TESTING=OFF builds the launcher and the release tool alone: no GTest, Wine or the tests'
# other programs needed then.
include(${PROJECT_SOURCE_DIR}/cmake/install_layout.cmake)  # install folders, before any install()
option(BUILD_TESTING "Build the tests" ON)
if(BUILD_TESTING)
  enable_testing()
  find_package(GTest REQUIRED)
endif()
find_package(ZLIB REQUIRED)

option(LAUNCHER_SANITIZE "Build the host code with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(LAUNCHER_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
add_compile_options(-Wall -Wextra)

add_library(launcher_logic STATIC ${LAUNCHER_LOGIC_SOURCES})
target_include_directories(launcher_logic PUBLIC src "${generated_dir}")
target_link_libraries(launcher_logic PUBLIC ZLIB::ZLIB)

# The platform layer's test double: only tests link the logic to it, by linking this (its object
# is linked whole, so the logic's calls into the platform layer find it).
add_library(platform_double OBJECT tests/double/platform_double.cpp)
target_include_directories(platform_double PUBLIC tests)
target_link_libraries(platform_double PUBLIC launcher_logic)

# The pack format's reader alone, for the release tools.
add_library(launcher_pack_reader STATIC src/launcher/pack_reader.cpp src/launcher/file_names.cpp)
target_include_directories(launcher_pack_reader PUBLIC src)

option(LAUNCHER_WINDOWS_BUILDS "Also build the Windows sides (the launcher image, Windows test and demo programs)" ON)
set(host_dirs tools/packtool)
if(BUILD_TESTING)
  list(APPEND host_dirs tests/unit tests/fuzz bench tests/res)
endif()
if(LAUNCHER_WINDOWS_BUILDS)
  include(${PROJECT_SOURCE_DIR}/cmake/windows_builds.cmake)
  if(BUILD_TESTING)
    list(APPEND host_dirs tests/e2e tests/release)  # the Wine tests need the Windows programs
  endif()
endif()
foreach(dir ${host_dirs})
  if(EXISTS "${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endforeach()

include(${PROJECT_SOURCE_DIR}/cmake/packaging.cmake)
