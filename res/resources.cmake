# The resources linked into the launcher image: the icon (drawn by icon_generator.cpp, or the
# vendor's own .ico named by LAUNCHER_ICON_SOURCE), the manifest, the version resource when the
# build's settings give one, and the resource script that names them, compiled to one .res file.
#
# Gives LAUNCHER_RES_FILE (the .res to link), LAUNCHER_ICON_FILE, and the target
# launcher_resources that makes both. Included by the host build and by the Windows sub-build.
include_guard(GLOBAL)

set(res_src "${CMAKE_CURRENT_LIST_DIR}")
set(res_out "${PROJECT_BINARY_DIR}/res")
set(LAUNCHER_ICON_FILE "${res_out}/launcher.ico")
set(LAUNCHER_RES_FILE "${res_out}/launcher.res")
find_program(LAUNCHER_LLVM_RC NAMES llvm-rc-14 llvm-rc REQUIRED)

# The icon generator runs at build time, so it is always built for this machine. A cross build
# compiles it with the machine's own compiler, outside the target toolchain.
if(CMAKE_CROSSCOMPILING)
  find_program(LAUNCHER_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
  set(icon_generator "${res_out}/icon_generator")
  add_custom_command(OUTPUT "${icon_generator}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${res_out}"
    COMMAND "${LAUNCHER_HOST_CXX}" -std=c++17 -O2 -o "${icon_generator}" "${res_src}/icon_generator.cpp"
    DEPENDS "${res_src}/icon_generator.cpp"
    COMMENT "Building the icon generator for the build machine")
else()
  add_executable(icon_generator "${res_src}/icon_generator.cpp")
  set(icon_generator icon_generator)
endif()

if(LAUNCHER_ICON_SOURCE STREQUAL "")
  add_custom_command(OUTPUT "${LAUNCHER_ICON_FILE}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${res_out}"
    COMMAND "${icon_generator}" "${LAUNCHER_ICON_FILE}"
    DEPENDS "${icon_generator}"
    COMMENT "Drawing the launcher icon")
else()
  # An .ico starts with an ICONDIR: reserved 0, type 1, at least one image. Anything else would
  # only fail later, in llvm-rc, with a message that doesn't name the setting.
  if(NOT EXISTS "${LAUNCHER_ICON_SOURCE}" OR IS_DIRECTORY "${LAUNCHER_ICON_SOURCE}")
    message(FATAL_ERROR "LAUNCHER_ICON_SOURCE names ${LAUNCHER_ICON_SOURCE}, which is not a file; "
                        "give the path of a .ico file, or leave it empty for the generated icon")
  endif()
  file(READ "${LAUNCHER_ICON_SOURCE}" icon_head LIMIT 6 HEX)
  if(NOT icon_head MATCHES "^00000100" OR icon_head STREQUAL "000001000000")
    message(FATAL_ERROR "LAUNCHER_ICON_SOURCE ${LAUNCHER_ICON_SOURCE} is not a Windows icon (.ico) file; "
                        "convert it, e.g. with ImageMagick: convert icon.png -define icon:auto-resize=48 launcher.ico")
  endif()
  add_custom_command(OUTPUT "${LAUNCHER_ICON_FILE}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${res_out}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${LAUNCHER_ICON_SOURCE}" "${LAUNCHER_ICON_FILE}"
    DEPENDS "${LAUNCHER_ICON_SOURCE}"
    COMMENT "Taking the launcher icon from ${LAUNCHER_ICON_SOURCE}")
endif()

# The version resource, when a LAUNCHER_VERSION_* setting is given: launcher.rc with the
# version block after it, written into the build folder. Without one the build compiles
# launcher.rc itself, so the resources stay exactly the script's.
include("${res_src}/version_resource.cmake")
launcher_version_resource_script(version_script)
set(launcher_script "${res_src}/launcher.rc")
if(NOT version_script STREQUAL "")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${launcher_script}")
  file(READ "${launcher_script}" script)
  set(launcher_script "${res_out}/launcher.rc")
  # Rewritten only when it changes, so that a new configure compiles nothing again.
  file(WRITE "${launcher_script}.new" "${script}${version_script}")
  configure_file("${launcher_script}.new" "${launcher_script}" COPYONLY)
endif()

# launcher.rc finds the icon and the manifest on the include path; its texts are UTF-8
# (-C 65001: a copyright sign). llvm-rc reads a word starting with "/" as an option
# ("/check/..." is /c, a code page), so the input file comes after "--".
add_custom_command(OUTPUT "${LAUNCHER_RES_FILE}"
  COMMAND "${LAUNCHER_LLVM_RC}" -no-preprocess -C 65001 -I "${res_out}" -I "${res_src}" -fo "${LAUNCHER_RES_FILE}"
          -- "${launcher_script}"
  DEPENDS "${launcher_script}" "${res_src}/launcher.manifest" "${LAUNCHER_ICON_FILE}"
  COMMENT "Compiling the launcher resources")
add_custom_target(launcher_resources ALL DEPENDS "${LAUNCHER_RES_FILE}")
