# A Windows side (see windows_builds.cmake). The 32-bit side builds the launcher image; both
# build the Windows test programs and the demo tool.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  include(cmake/launcher_image.cmake)
endif()
foreach(dir tests/win demo bench/windows)
  if(EXISTS "${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endforeach()
