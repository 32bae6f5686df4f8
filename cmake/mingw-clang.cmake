# Cross-compiling for ${mingw_arch} Windows with clang and lld's MinGW driver, on mingw-w64's
# headers. Included by the toolchain files, which set mingw_arch.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${mingw_arch})
set(triple ${mingw_arch}-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# libgcc for the test and demo programs, which use mingw's ordinary C runtime: the newest mingw
# GCC installed (g++-mingw-w64-*), win32 thread model. The launcher image needs none of it
# (windows.cmake asks for it when the build has those programs).
file(GLOB mingw_gcc_dirs LIST_DIRECTORIES true "/usr/lib/gcc/${triple}/*-win32")
list(SORT mingw_gcc_dirs COMPARE NATURAL ORDER DESCENDING)
set(LAUNCHER_MINGW_GCC_DIR "")
if(mingw_gcc_dirs)
  list(GET mingw_gcc_dirs 0 LAUNCHER_MINGW_GCC_DIR)
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld")
if(LAUNCHER_MINGW_GCC_DIR)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -L${LAUNCHER_MINGW_GCC_DIR}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -L${LAUNCHER_MINGW_GCC_DIR}")
endif()
