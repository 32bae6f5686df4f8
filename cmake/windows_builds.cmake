# The Windows sides, built as sub-builds of the host build with their own toolchains:
#   win32: the launcher image and the 32-bit test and demo programs (clang + lld, i686)
#   win64: the 64-bit test and demo programs (clang + lld, x86_64)
# Their programs land in ${WIN32_BIN_DIR} and ${WIN64_BIN_DIR}.
include(ExternalProject)
# The icon is linked in the win32 side; declared here too so that a relative path given on the
# command line becomes absolute before the sub-build gets it (res/resources.cmake checks it).
set(LAUNCHER_ICON_SOURCE "" CACHE FILEPATH
    "The launcher's icon: a .ico file (one 48 x 48 image at 32 bits per pixel, as the generated one); empty: the generated icon")
set(WIN32_BIN_DIR "${PROJECT_BINARY_DIR}/win32/bin")
set(WIN64_BIN_DIR "${PROJECT_BINARY_DIR}/win64/bin")
foreach(side win32 win64)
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
      -DLAUNCHER_SUPPORT_ADDRESS=${LAUNCHER_SUPPORT_ADDRESS}
      -DLAUNCHER_STAGING_FOLDER_NAME=${LAUNCHER_STAGING_FOLDER_NAME}
      -DLAUNCHER_ICON_SOURCE=${LAUNCHER_ICON_SOURCE}
      -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${PROJECT_BINARY_DIR}/${side}/bin
    INSTALL_COMMAND ""
    BUILD_ALWAYS TRUE
    USES_TERMINAL_BUILD TRUE)
endforeach()
