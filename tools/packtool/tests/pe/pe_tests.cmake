# pe_tests: launcher-pack embed and image inspection against a real PE32 image, linked here by
# clang and lld the way the launcher is, with an icon group, an icon and a manifest.
set(pe_fixture_dir "${CMAKE_CURRENT_BINARY_DIR}/pe_fixture")
set(pe_fixture_exe "${pe_fixture_dir}/fixture.exe")
set(pe_fixture_exe64 "${pe_fixture_dir}/fixture64.exe")
file(MAKE_DIRECTORY "${pe_fixture_dir}")

find_program(PE_CLANG NAMES clang-14 clang REQUIRED)
find_program(PE_LLVM_RC NAMES llvm-rc-14 llvm-rc REQUIRED)
find_program(PE_OBJDUMP i686-w64-mingw32-objdump REQUIRED)
find_program(PE_WRESTOOL wrestool REQUIRED)
find_program(PE_OSSLSIGNCODE osslsigncode REQUIRED)
find_program(PE_OPENSSL openssl REQUIRED)
find_program(PE_WINE wine)  # optional: the run of the rewritten image is skipped without it

# The launcher's branding texts, as the launcher carries them (UTF-16 literals in .rdata), so
# that the test image passes inspect's branding checks as a released launcher does.
file(WRITE "${pe_fixture_dir}/fixture_branding.h"
  "#define FIXTURE_SUPPORT_ADDRESS L\"${LAUNCHER_SUPPORT_ADDRESS}\"\n"
  "#define FIXTURE_STAGING_FOLDER_NAME L\"${LAUNCHER_STAGING_FOLDER_NAME}\"\n")

add_executable(pe_make_fixture_resources ${CMAKE_CURRENT_LIST_DIR}/make_fixture_resources.cpp)

# The resource script names files in the build folder, so it is written there.
file(WRITE "${pe_fixture_dir}/fixture.rc"
  "LANGUAGE 0x09,0x02\n101 ICON \"${pe_fixture_dir}/fixture.ico\"\n"
  "LANGUAGE 0x09,0x01\n1 24 \"${pe_fixture_dir}/fixture.manifest\"\n")
add_custom_command(
  OUTPUT "${pe_fixture_dir}/fixture.ico" "${pe_fixture_dir}/fixture.manifest"
  COMMAND pe_make_fixture_resources "${pe_fixture_dir}/fixture.ico" "${pe_fixture_dir}/fixture.manifest"
  DEPENDS pe_make_fixture_resources
  COMMENT "Writing the test image's icon and manifest")
add_custom_command(
  OUTPUT "${pe_fixture_dir}/fixture.res"
  # "--": llvm-rc would read an absolute input path as an option.
  COMMAND ${PE_LLVM_RC} -no-preprocess -fo "${pe_fixture_dir}/fixture.res" -- "${pe_fixture_dir}/fixture.rc"
  DEPENDS "${pe_fixture_dir}/fixture.ico" "${pe_fixture_dir}/fixture.manifest"
  COMMENT "Compiling the test image's resources")

# Linked as the launcher is, by its own list of options (cmake/image_options.cmake).
include("${PROJECT_SOURCE_DIR}/cmake/image_options.cmake")
launcher_image_options(pe_fixture_compile pe_fixture_link _start)
launcher_image_options(pe_fixture_compile pe_fixture_link64 start)
add_custom_command(
  OUTPUT "${pe_fixture_exe}"
  COMMAND ${PE_CLANG} --target=i686-w64-mingw32 ${pe_fixture_compile} ${pe_fixture_link} -I "${pe_fixture_dir}"
          ${CMAKE_CURRENT_LIST_DIR}/fixture_program.c "${pe_fixture_dir}/fixture.res"
          -lkernel32 -luser32 -o "${pe_fixture_exe}"
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fixture_program.c "${pe_fixture_dir}/fixture.res"
          "${pe_fixture_dir}/fixture_branding.h"
  COMMENT "Linking the 32-bit test image")
# The same program as a 64-bit (PE32+) image, which embed must refuse.
add_custom_command(
  OUTPUT "${pe_fixture_exe64}"
  COMMAND ${PE_CLANG} --target=x86_64-w64-mingw32 ${pe_fixture_compile} ${pe_fixture_link64} -I "${pe_fixture_dir}"
          ${CMAKE_CURRENT_LIST_DIR}/fixture_program.c "${pe_fixture_dir}/fixture.res"
          -lkernel32 -luser32 -o "${pe_fixture_exe64}"
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fixture_program.c "${pe_fixture_dir}/fixture.res"
          "${pe_fixture_dir}/fixture_branding.h"
  COMMENT "Linking the 64-bit test image")
# A throwaway signing certificate, made at build time: no key is kept in the repository.
add_custom_command(
  OUTPUT "${pe_fixture_dir}/sign.key" "${pe_fixture_dir}/sign.crt"
  COMMAND ${PE_OPENSSL} req -x509 -newkey rsa:2048 -nodes -subj /CN=pe-tests -days 30
          -keyout "${pe_fixture_dir}/sign.key" -out "${pe_fixture_dir}/sign.crt"
          -addext extendedKeyUsage=codeSigning
  COMMENT "Making a test signing certificate")
add_custom_target(pe_fixtures DEPENDS "${pe_fixture_exe}" "${pe_fixture_exe64}"
                  "${pe_fixture_dir}/sign.key" "${pe_fixture_dir}/sign.crt")

add_executable(pe_tests
  ${CMAKE_CURRENT_LIST_DIR}/pe_test_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_embed_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_inspect_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_crafted_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_exports_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crafted_images.cpp
)
target_link_libraries(pe_tests PRIVATE packtool_test_support packtool_pe launcher_pack_reader ZLIB::ZLIB GTest::gtest_main)
target_compile_definitions(pe_tests PRIVATE
  LAUNCHER_PACK_EXECUTABLE="$<TARGET_FILE:launcher-pack>"
  PE_FIXTURE_EXE="${pe_fixture_exe}"
  PE_FIXTURE_EXE64="${pe_fixture_exe64}"
  PE_SIGN_KEY="${pe_fixture_dir}/sign.key"
  PE_SIGN_CERT="${pe_fixture_dir}/sign.crt"
  PE_SIGN_SCRIPT="${PROJECT_SOURCE_DIR}/res/sign.sh"
  PE_SIGN_DESCRIPTION="${LAUNCHER_SIGN_DESCRIPTION}"
  PE_SIGN_URL="${LAUNCHER_SIGN_URL}"
  PE_OBJDUMP="${PE_OBJDUMP}"
  PE_WRESTOOL="${PE_WRESTOOL}"
  PE_OSSLSIGNCODE="${PE_OSSLSIGNCODE}"
  PE_WINE="${PE_WINE}"
  FUZZ_IMAGE_REGRESSIONS="${PROJECT_SOURCE_DIR}/tests/fuzz/image_regressions")
add_dependencies(pe_tests launcher-pack pe_fixtures)
include(GoogleTest)
gtest_discover_tests(pe_tests DISCOVERY_TIMEOUT 30)
