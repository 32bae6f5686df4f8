# x86_64 Windows: see mingw-clang.cmake.
set(mingw_arch x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-clang.cmake)
