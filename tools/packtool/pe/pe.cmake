# The PE image side of launcher-pack: reading and rewriting a linked launcher's headers and
# resources (packtool_pe); its tests are in ../tests/pe.
# In the sanitizer build tests/fuzz gives this library libFuzzer's coverage instrumentation.

add_library(packtool_pe STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pe_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_rebuild.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_imports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_clr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/res_file.cpp
)
target_include_directories(packtool_pe PUBLIC "${CMAKE_CURRENT_LIST_DIR}/..")
# The launcher's own name rules (launcher/text.h) fold resource names.
target_link_libraries(packtool_pe PUBLIC launcher_pack_reader)
# Manifests are read as XML by expat (libexpat1-dev).
find_package(EXPAT REQUIRED)
target_link_libraries(packtool_pe PRIVATE EXPAT::EXPAT)

