# The launcher image: one PE32 GUI executable without a C runtime library. Clang with lld's MinGW
# driver gives the header values the image needs (see the toolchain notes); zlib comes from
# mingw's static libz.a.
include(${PROJECT_SOURCE_DIR}/cmake/image_options.cmake)
launcher_image_options(IMAGE_COMPILE_OPTIONS IMAGE_LINK_OPTIONS launcher_start)
list(APPEND IMAGE_COMPILE_OPTIONS -fstack-protector-strong -Wall -Wextra)
list(APPEND IMAGE_LINK_OPTIONS -Wl,--Xlink=-safeseh)

# SafeSEH needs every linked object to declare itself safe (@feat.00), which mingw's GCC-built
# archives don't; the image links marked copies. zlib's unwind tables are dropped: nothing
# unwinds through it.
set(marked_lib_dir "${PROJECT_BINARY_DIR}/safeseh-libs")
set(MARKED_LIBS "")
foreach(lib z kernel32 user32)
  find_library(mingw_lib_${lib} NAMES lib${lib}.a REQUIRED)
  set(marked "${marked_lib_dir}/lib${lib}.a")
  add_custom_command(OUTPUT "${marked}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${marked_lib_dir}"
    COMMAND i686-w64-mingw32-objcopy --remove-section=.eh_frame --add-symbol @feat.00=1,local
            "${mingw_lib_${lib}}" "${marked}"
    DEPENDS "${mingw_lib_${lib}}"
    COMMENT "Marking lib${lib}.a safe for SafeSEH")
  list(APPEND MARKED_LIBS "${marked}")
endforeach()
add_custom_target(safeseh_libs DEPENDS ${MARKED_LIBS})

# The logic and the Windows platform layer, shared by the launcher and the test images
# (tests/win): every layer (launcher_layers.cmake) in one library, with every layer's folder on
# its include path (the host build keeps the layers apart).
launcher_layer_roots(launcher_layer_roots)
add_library(launcher_win32_objects OBJECT ${LAUNCHER_LOGIC_SOURCES} src/platform/platform_win32.cpp
            src/platform/win32_startup.cpp)
target_compile_options(launcher_win32_objects PRIVATE ${IMAGE_COMPILE_OPTIONS})
target_include_directories(launcher_win32_objects PUBLIC ${launcher_layer_roots} "${generated_dir}")
# The memory routines must not be turned into calls of themselves.
set_source_files_properties(src/platform/win32_startup.cpp PROPERTIES COMPILE_OPTIONS "-ffreestanding;-fno-builtin")

include("${PROJECT_SOURCE_DIR}/res/resources.cmake")

function(add_launcher_image name objects)
  add_executable(${name} ${ARGN} $<TARGET_OBJECTS:${objects}>)
  target_compile_options(${name} PRIVATE ${IMAGE_COMPILE_OPTIONS})
  target_include_directories(${name} PRIVATE ${launcher_layer_roots} "${generated_dir}")
  target_link_options(${name} PRIVATE ${IMAGE_LINK_OPTIONS})
  target_link_libraries(${name} PRIVATE ${MARKED_LIBS})
  add_dependencies(${name} safeseh_libs launcher_resources)
  target_link_libraries(${name} PRIVATE "${LAUNCHER_RES_FILE}")
endfunction()

add_launcher_image(launcher launcher_win32_objects src/launcher/run/main.cpp)
