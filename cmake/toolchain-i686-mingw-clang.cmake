# i686 Windows: see mingw-clang.cmake.
set(mingw_arch i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-clang.cmake)
