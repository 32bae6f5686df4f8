# What the tools install beside themselves, and a Debian package of everything `cmake --install`
# installs (cpack -G DEB): launcher-pack, the signing script, the linked launcher and the
# settings and resources its checks read, the man pages, the bash completion and the
# documentation.

# Man pages and completion, for every build that installs the tools.
include(${PROJECT_SOURCE_DIR}/cmake/manpages.cmake)

# The documentation and the package: only for the project built on its own. A project that adds
# this one with add_subdirectory has its own documentation folder and packages itself.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

# Debian's places: README, copyright and the changelog (Debian's format, gzipped) in
# share/doc/<package>/; the user-facing documents under docs/ there, where README's links
# lead.
install(FILES README.md packaging/copyright DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES docs/signing.md docs/inspect-json.md docs/release-file.md docs/vendor-package.md DESTINATION "${CMAKE_INSTALL_DOCDIR}/docs")
install(DIRECTORY docs/img DESTINATION "${CMAKE_INSTALL_DOCDIR}/docs")
# The package's name, version and maintainer: build settings (cmake/build_settings.cmake).
set(launcher_package_version "${LAUNCHER_PACKAGE_VERSION}")
if(launcher_package_version STREQUAL "")
  set(launcher_package_version "${PROJECT_VERSION}")
endif()
set(launcher_package_maintainer "${LAUNCHER_PACKAGE_MAINTAINER}")
if(launcher_package_maintainer STREQUAL "")
  set(launcher_package_maintainer "Quorvel <${LAUNCHER_SUPPORT_ADDRESS}>")
endif()

# A product's package (another name or version) starts its changelog with an entry of its own,
# dated as the project's latest, above the project's entries: Debian reads the package's
# version from its changelog's first line.
set(changelog "${PROJECT_SOURCE_DIR}/packaging/changelog")
get_property(default_package_name GLOBAL PROPERTY LAUNCHER_SETTING_DEFAULT_LAUNCHER_PACKAGE_NAME)
if(NOT LAUNCHER_PACKAGE_NAME STREQUAL default_package_name OR NOT launcher_package_version STREQUAL PROJECT_VERSION)
  file(READ "${changelog}" project_changelog)
  string(REGEX MATCH "\n -- [^\n]*>  ([^\n]+)" trailer "${project_changelog}")
  set(changelog "${PROJECT_BINARY_DIR}/packaging/changelog")
  file(WRITE "${changelog}.new"
    "${LAUNCHER_PACKAGE_NAME} (${launcher_package_version}) bookworm; urgency=medium\n\n"
    "  * The release tools of the Quorvel launcher ${PROJECT_VERSION}, built with this\n"
    "    product's settings.\n\n"
    " -- ${launcher_package_maintainer}  ${CMAKE_MATCH_1}\n\n${project_changelog}")
  configure_file("${changelog}.new" "${changelog}" COPYONLY)
endif()

set(changelog_gz "${PROJECT_BINARY_DIR}/packaging/changelog.gz")
add_custom_command(OUTPUT "${changelog_gz}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/packaging"
  COMMAND gzip -9nc "${changelog}" > "${changelog_gz}"
  DEPENDS "${changelog}"
  COMMENT "Compressing the package's changelog")
add_custom_target(package_changelog ALL DEPENDS "${changelog_gz}")
install(FILES "${changelog_gz}" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

set(CPACK_PACKAGE_NAME "${LAUNCHER_PACKAGE_NAME}")
set(CPACK_DEBIAN_PACKAGE_NAME "${LAUNCHER_PACKAGE_NAME}")  # the name of its doc folder too
set(CPACK_PACKAGE_VERSION "${launcher_package_version}")
# The project's own package installs into /usr; a product's, under /opt/<its name>, so that two
# products' packages hold no path in common (each has its bin/launcher-pack).
if(NOT LAUNCHER_PACKAGE_NAME STREQUAL default_package_name)
  set(CPACK_PACKAGING_INSTALL_PREFIX "/opt/${LAUNCHER_PACKAGE_NAME}")
endif()
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Release tools for the Quorvel Windows launcher: pack, embed, sign, inspect")
# The extended description, below the summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "launcher-pack ships a Windows desktop tool inside the Quorvel launcher: it
packs the tool's x64 and x86 builds, adds both packs to the linked launcher,
signs the result with Authenticode (sign.sh, with a key file or a PKCS #11
token) and checks the released file as Windows and the launcher will read it.")
set(CPACK_PACKAGE_CONTACT "${LAUNCHER_SUPPORT_ADDRESS}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${launcher_package_maintainer}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
# sign.sh and the signature checks run osslsigncode and openssl, and check time stamps (and
# inspect without --ca the chains) against ca-certificates' roots; a key on a token needs the
# PKCS #11 engine, which a key file doesn't (Recommends, as Debian does for an optional path);
# the completion installed in share/bash-completion is loaded only by bash-completion;
# p11tool and a smart card's module help find and reach a token's key.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "osslsigncode, openssl, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libengine-pkcs11-openssl, bash-completion")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnutls-bin, opensc")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

# The package built and installed into a scratch root, then used (needs the Windows sides).
if(BUILD_TESTING AND LAUNCHER_WINDOWS_BUILDS)
  add_subdirectory(tests/package)
endif()
