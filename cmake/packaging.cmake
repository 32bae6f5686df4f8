# A Debian package of what `cmake --install` installs: launcher-pack, the signing script, the
# linked launcher and the settings and resources its checks read (cpack -G DEB). Only for the
# project built on its own: a project that adds this one with add_subdirectory packages itself.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
set(CPACK_PACKAGE_NAME "quorvel-launcher")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Release tools for the Quorvel Windows launcher: pack, embed, sign, inspect")
set(CPACK_PACKAGE_CONTACT "${LAUNCHER_SUPPORT_ADDRESS}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
# The signing script and the signature checks call these at run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "osslsigncode, openssl")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
