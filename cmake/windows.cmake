# A Windows side (see windows_builds.cmake). The 32-bit side builds the launcher image; both
# build the Windows test programs, the benchmarks' programs and the demo tool, unless the build
# is LAUNCHER_TOOL_ONLY.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  include(cmake/launcher_image.cmake)
endif()
if(NOT LAUNCHER_TOOL_ONLY)
  # Those programs use mingw's ordinary runtime: its libgcc (mingw-clang.cmake finds it).
  if(NOT LAUNCHER_MINGW_GCC_DIR)
    message(FATAL_ERROR "No mingw GCC runtime (/usr/lib/gcc/${CMAKE_CXX_COMPILER_TARGET}/<version>-win32) found; "
                        "install the Debian packages g++-mingw-w64-i686 and g++-mingw-w64-x86-64")
  endif()
  add_subdirectory(tests/win)
  add_subdirectory(demo)
  add_subdirectory(bench/windows)
endif()
