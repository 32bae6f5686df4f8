# What the host build needs from the machine, checked before anything else so that every missing
# tool or library is reported at once, each with the Debian package that provides it
# (deps/debian-packages.txt; deps/debian-packages-tool.txt for LAUNCHER_TOOL_ONLY).
include_guard(GLOBAL)
set(launcher_missing "")

# launcher_require_program(VAR PACKAGE NAME...): a program on the PATH.
function(launcher_require_program var package)
  find_program(${var} NAMES ${ARGN})
  if(NOT ${var})
    list(GET ARGN 0 first)
    set(launcher_missing "${launcher_missing}\n  ${first}: install the Debian package ${package}" PARENT_SCOPE)
  endif()
endfunction()

# launcher_require_file(VAR PACKAGE WHAT FILE PATH...): a file (header or library) on those paths.
function(launcher_require_file var package what file)
  find_file(${var} NAMES ${file} PATHS ${ARGN} NO_DEFAULT_PATH)
  if(NOT ${var})
    set(launcher_missing "${launcher_missing}\n  ${what}: install the Debian package ${package}" PARENT_SCOPE)
  endif()
endfunction()

# The release tool (every build shape).
launcher_require_file(LAUNCHER_ZLIB_H zlib1g-dev "zlib (zlib.h)" zlib.h /usr/include)
launcher_require_file(LAUNCHER_LIBDEFLATE_H libdeflate-dev "libdeflate (libdeflate.h)" libdeflate.h /usr/include)
launcher_require_file(LAUNCHER_NLOHMANN_JSON_H nlohmann-json3-dev "nlohmann-json (nlohmann/json.hpp)"
                      nlohmann/json.hpp /usr/include)
launcher_require_file(LAUNCHER_OPENSSL_H libssl-dev "OpenSSL (openssl/evp.h)" openssl/evp.h /usr/include)
launcher_require_program(LAUNCHER_OSSLSIGNCODE osslsigncode osslsigncode)
launcher_require_program(LAUNCHER_OPENSSL openssl openssl)

# The launcher image (the 32-bit Windows side).
if(LAUNCHER_WINDOWS_BUILDS)
  launcher_require_program(LAUNCHER_CLANG clang clang clang-14)
  launcher_require_program(LAUNCHER_LLD lld ld.lld ld.lld-14)
  launcher_require_program(LAUNCHER_LLVM_RC llvm-14 llvm-rc-14 llvm-rc)
  launcher_require_program(LAUNCHER_MINGW_OBJCOPY binutils-mingw-w64-i686 i686-w64-mingw32-objcopy)
  launcher_require_file(LAUNCHER_MINGW_WINDOWS_H mingw-w64-i686-dev "mingw-w64 headers (windows.h)" windows.h
                        /usr/i686-w64-mingw32/include)
  launcher_require_file(LAUNCHER_MINGW_LIBZ libz-mingw-w64-dev "mingw's static zlib (libz.a)" libz.a
                        /usr/i686-w64-mingw32/lib)
endif()

# The tests, the demo and the benchmarks.
if(BUILD_TESTING)
  launcher_require_file(LAUNCHER_GTEST_H libgtest-dev "GoogleTest (gtest/gtest.h)" gtest/gtest.h /usr/include)
  launcher_require_program(LAUNCHER_WRESTOOL icoutils wrestool)
  if(LAUNCHER_WINDOWS_BUILDS)
    launcher_require_program(LAUNCHER_MINGW_GXX32 g++-mingw-w64-i686 i686-w64-mingw32-g++)
    launcher_require_program(LAUNCHER_MINGW_GXX64 g++-mingw-w64-x86-64 x86_64-w64-mingw32-g++)
    launcher_require_program(LAUNCHER_WINE wine wine)
    launcher_require_program(LAUNCHER_XVFB xvfb Xvfb)
  endif()
endif()

if(NOT launcher_missing STREQUAL "")
  message(FATAL_ERROR "This build needs tools and libraries that are missing:${launcher_missing}\n"
                      "scripts/setup.sh installs them all (as root).")
endif()
