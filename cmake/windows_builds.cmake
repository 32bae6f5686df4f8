# The Windows sides, built as sub-builds of the host build with their own toolchains:
#   win32: the launcher image and the 32-bit test and demo programs (clang + lld, i686)
#   win64: the 64-bit test and demo programs (clang + lld, x86_64)
# Their programs land in ${WIN32_BIN_DIR} and ${WIN64_BIN_DIR}.
include(ExternalProject)
# The sub-builds get every build setting (cmake/build_settings.cmake) as an initial cache entry.
launcher_settings_cache_args(settings_cache_args)
set(WIN32_BIN_DIR "${PROJECT_BINARY_DIR}/win32/bin")
set(WIN64_BIN_DIR "${PROJECT_BINARY_DIR}/win64/bin")
set(sides win32 win64)
if(LAUNCHER_TOOL_ONLY)
  set(sides win32)  # the launcher image alone
endif()
foreach(side IN LISTS sides)
  if(side STREQUAL "win32")
    set(toolchain "${PROJECT_SOURCE_DIR}/cmake/toolchain-i686-mingw-clang.cmake")
  else()
    set(toolchain "${PROJECT_SOURCE_DIR}/cmake/toolchain-x86_64-mingw-clang.cmake")
  endif()
  ExternalProject_Add(${side}
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${PROJECT_BINARY_DIR}/${side}"
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${toolchain}
      -DCMAKE_BUILD_TYPE=Release
      -DLAUNCHER_TOOL_ONLY=${LAUNCHER_TOOL_ONLY}
      -DLAUNCHER_WERROR=${LAUNCHER_WERROR}
      -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${PROJECT_BINARY_DIR}/${side}/bin
    CMAKE_CACHE_ARGS ${settings_cache_args}
    INSTALL_COMMAND ""
    BUILD_ALWAYS TRUE
    USES_TERMINAL_BUILD TRUE)
endforeach()
