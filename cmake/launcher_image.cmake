# The launcher image: one PE32 GUI executable without a C runtime library. Clang with lld's MinGW
# driver gives the header values the image needs (see the toolchain notes); zlib comes from
# mingw's static libz.a.
set(IMAGE_COMPILE_OPTIONS
  -O2 -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fstack-protector-strong -fno-ident -fno-threadsafe-statics -Wall -Wextra)
set(IMAGE_LINK_OPTIONS
  -nostdlib -mwindows -s
  -Wl,--entry=launcher_start
  -Wl,--no-insert-timestamp
  -Wl,--Xlink=-merge:.eh_frame=.rdata
  -Wl,--major-os-version=6 -Wl,--minor-os-version=0
  -Wl,--major-subsystem-version=6 -Wl,--minor-subsystem-version=0
  -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware)

find_library(MINGW_ZLIB NAMES libz.a REQUIRED)

# The logic and the Windows platform layer, shared by the launcher and the launch demo.
add_library(launcher_win32_objects OBJECT ${LAUNCHER_LOGIC_SOURCES} src/platform/platform_win32.cpp
            src/platform/win32_startup.cpp)
target_compile_options(launcher_win32_objects PRIVATE ${IMAGE_COMPILE_OPTIONS})
target_include_directories(launcher_win32_objects PUBLIC src "${generated_dir}")
# The memory routines must not be turned into calls of themselves.
set_source_files_properties(src/platform/win32_startup.cpp PROPERTIES COMPILE_OPTIONS "-ffreestanding;-fno-builtin")

function(add_launcher_image name)
  add_executable(${name} ${ARGN} $<TARGET_OBJECTS:launcher_win32_objects>)
  target_compile_options(${name} PRIVATE ${IMAGE_COMPILE_OPTIONS})
  target_include_directories(${name} PRIVATE src "${generated_dir}")
  target_link_options(${name} PRIVATE ${IMAGE_LINK_OPTIONS})
  target_link_libraries(${name} PRIVATE ${MINGW_ZLIB} kernel32 user32 shell32)
endfunction()

add_launcher_image(launcher src/launcher/main.cpp)
add_launcher_image(launch_demo src/launcher/launch_demo_main.cpp)
