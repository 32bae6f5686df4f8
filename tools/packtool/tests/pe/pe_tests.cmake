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
find_program(PE_PYTHON3 python3 REQUIRED)  # with python3-jsonschema: validates the bills of materials
find_program(PE_WINE wine)  # optional: the run of the rewritten image is skipped without it

# The launcher's branding texts, as the launcher carries them (UTF-16 literals in .rdata), so
# that the test image passes inspect's branding checks as a released launcher does.
file(WRITE "${pe_fixture_dir}/fixture_branding.h"
  "#define FIXTURE_SUPPORT_ADDRESS L\"${LAUNCHER_SUPPORT_ADDRESS}\"\n"
  "#define FIXTURE_STAGING_FOLDER_NAME L\"${LAUNCHER_STAGING_FOLDER_NAME}\"\n")

add_executable(pe_make_fixture_resources ${CMAKE_CURRENT_LIST_DIR}/make_fixture_resources.cpp)

# The resource script names files in the build folder, so it is written there; it carries the
# build's version resource, if any, as the launcher does.
include("${PROJECT_SOURCE_DIR}/res/version_resource.cmake")
launcher_version_resource_script(pe_fixture_version)
file(WRITE "${pe_fixture_dir}/fixture.rc.new"
  "LANGUAGE 0x09,0x02\n101 ICON \"${pe_fixture_dir}/fixture.ico\"\n"
  "LANGUAGE 0x09,0x01\n1 24 \"${pe_fixture_dir}/fixture.manifest\"\n" "${pe_fixture_version}")
configure_file("${pe_fixture_dir}/fixture.rc.new" "${pe_fixture_dir}/fixture.rc" COPYONLY)  # only when it changes
add_custom_command(
  OUTPUT "${pe_fixture_dir}/fixture.ico" "${pe_fixture_dir}/fixture.manifest"
  COMMAND pe_make_fixture_resources "${pe_fixture_dir}/fixture.ico" "${pe_fixture_dir}/fixture.manifest"
  DEPENDS pe_make_fixture_resources
  COMMENT "Writing the test image's icon and manifest")
add_custom_command(
  OUTPUT "${pe_fixture_dir}/fixture.res"
  # "--": llvm-rc would read an absolute input path as an option.
  COMMAND ${PE_LLVM_RC} -no-preprocess -C 65001 -fo "${pe_fixture_dir}/fixture.res" -- "${pe_fixture_dir}/fixture.rc"
  DEPENDS "${pe_fixture_dir}/fixture.rc" "${pe_fixture_dir}/fixture.ico" "${pe_fixture_dir}/fixture.manifest"
  COMMENT "Compiling the test image's resources")

# A version resource as a vendor's build makes it (res/version_info.rc.in, llvm-rc), for the
# reader's tests: every text but the company, a version of two numbers, a copyright sign.
function(pe_test_version_script out)
  set(LAUNCHER_VERSION_RESOURCE ON)
  set(LAUNCHER_VERSION_PRODUCT_NAME "Vendor Tool")
  set(LAUNCHER_VERSION_PRODUCT_VERSION "2.1")
  set(LAUNCHER_VERSION_PRODUCT_NUMBER "2.1.0.0")
  set(LAUNCHER_VERSION_FILE_VERSION "2.1.0.7")
  set(LAUNCHER_VERSION_FILE_NUMBER "2.1.0.7")
  set(LAUNCHER_VERSION_COMPANY "")
  set(LAUNCHER_VERSION_FILE_DESCRIPTION "Vendor Tool setup")
  set(LAUNCHER_VERSION_COPYRIGHT "© 2027 Vendor Ltd")
  launcher_version_resource_script(script)
  set(${out} "${script}" PARENT_SCOPE)
endfunction()
pe_test_version_script(pe_version_script)
set(pe_version_res "${pe_fixture_dir}/version.res")
file(WRITE "${pe_fixture_dir}/version.rc.new" "${pe_version_script}")
configure_file("${pe_fixture_dir}/version.rc.new" "${pe_fixture_dir}/version.rc" COPYONLY)
add_custom_command(
  OUTPUT "${pe_version_res}"
  COMMAND ${PE_LLVM_RC} -no-preprocess -C 65001 -fo "${pe_version_res}" -- "${pe_fixture_dir}/version.rc"
  DEPENDS "${pe_fixture_dir}/version.rc"
  COMMENT "Compiling a version resource for the tests")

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
# A time-stamping certificate for osslsigncode's built-in authority, and both as the roots that
# the signatures of the tests' files verify against.
add_custom_command(
  OUTPUT "${pe_fixture_dir}/tsa.key" "${pe_fixture_dir}/tsa.crt" "${pe_fixture_dir}/roots.pem"
  COMMAND ${PE_OPENSSL} req -x509 -newkey rsa:2048 -nodes -subj /CN=pe-tests-tsa -days 30
          -keyout "${pe_fixture_dir}/tsa.key" -out "${pe_fixture_dir}/tsa.crt"
          -addext extendedKeyUsage=critical,timeStamping
  COMMAND ${CMAKE_COMMAND} -E cat "${pe_fixture_dir}/sign.crt" "${pe_fixture_dir}/tsa.crt" > "${pe_fixture_dir}/roots.pem"
  DEPENDS "${pe_fixture_dir}/sign.crt"
  COMMENT "Making a test time-stamping certificate")
# The tool the tests run: launcher-pack, installed with the test image as its linked launcher.
set(pe_fixture_tool "${pe_fixture_dir}/tool/bin/launcher-pack")
add_custom_command(
  OUTPUT "${pe_fixture_tool}" "${pe_fixture_dir}/tool/share/quorvel-launcher/release-settings.json"
  COMMAND ${CMAKE_COMMAND} "-DTOOL=$<TARGET_FILE:launcher-pack>" "-DSETTINGS=${build_settings}"
          "-DFIXTURE=${pe_fixture_exe}" "-DOUT=${pe_fixture_dir}/tool" -P "${CMAKE_CURRENT_LIST_DIR}/fixture_tool.cmake"
  DEPENDS launcher-pack "${pe_fixture_exe}" "${build_settings}" "${CMAKE_CURRENT_LIST_DIR}/fixture_tool.cmake"
  COMMENT "Installing launcher-pack with the test image as its launcher"
  VERBATIM)
add_custom_target(pe_fixtures DEPENDS "${pe_fixture_exe}" "${pe_fixture_exe64}" "${pe_version_res}"
                  "${pe_fixture_dir}/sign.key" "${pe_fixture_dir}/sign.crt" "${pe_fixture_dir}/roots.pem"
                  "${pe_fixture_tool}")

add_executable(pe_tests
  ${CMAKE_CURRENT_LIST_DIR}/pe_test_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_embed_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_inspect_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_signature_faults_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_crafted_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_version_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_release_parts_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_writers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_exports_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crafted_images.cpp
)
target_link_libraries(pe_tests PRIVATE packtool_test_support packtool_release packtool_pack packtool_pe ZLIB::ZLIB
                      GTest::gtest_main)
target_compile_definitions(pe_tests PRIVATE
  LAUNCHER_PACK_EXECUTABLE="$<TARGET_FILE:launcher-pack>"
  PE_FIXTURE_EXE="${pe_fixture_exe}"
  PE_FIXTURE_EXE64="${pe_fixture_exe64}"
  PE_VERSION_RES="${pe_version_res}"
  PE_SIGN_KEY="${pe_fixture_dir}/sign.key"
  PE_SIGN_CERT="${pe_fixture_dir}/sign.crt"
  PE_TSA_KEY="${pe_fixture_dir}/tsa.key"
  PE_TSA_CERT="${pe_fixture_dir}/tsa.crt"
  PE_SIGN_ROOTS="${pe_fixture_dir}/roots.pem"
  PE_SIGN_SCRIPT="${PROJECT_SOURCE_DIR}/res/sign.sh"
  PE_SIGN_DESCRIPTION="${LAUNCHER_SIGN_DESCRIPTION}"
  PE_SIGN_URL="${LAUNCHER_SIGN_URL}"
  PE_OBJDUMP="${PE_OBJDUMP}"
  PE_WRESTOOL="${PE_WRESTOOL}"
  PE_OSSLSIGNCODE="${PE_OSSLSIGNCODE}"
  PE_OPENSSL="${PE_OPENSSL}"
  PE_WINE="${PE_WINE}"
  FUZZ_IMAGE_REGRESSIONS="${PROJECT_SOURCE_DIR}/tests/fuzz/image_regressions"
  PE_PYTHON3="${PE_PYTHON3}"
  PE_BOM_VALIDATOR="${PROJECT_SOURCE_DIR}/tests/bom/validate_bom.py")
add_dependencies(pe_tests launcher-pack pe_fixtures)
include(GoogleTest)
gtest_discover_tests(pe_tests DISCOVERY_TIMEOUT 30 PROPERTIES ENVIRONMENT "PACKTOOL_TESTS_TOOL=${pe_fixture_tool}")
