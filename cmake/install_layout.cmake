# The install folders, before any part of the build installs into them: the documentation goes
# to share/doc/<package name>, the folder Debian expects for the package (cmake/packaging.cmake),
# and the tools' data to share/<package name> (tools/packtool/CMakeLists.txt).
# GNUInstallDirs names it after the CMake project (quorvel_launcher), and a Debian package name
# can't hold "_". CMAKE_INSTALL_DOCDIR given on the command line still wins; a project that adds
# this one with add_subdirectory keeps its own folders.
# (LAUNCHER_PACKAGE_NAME is a build setting: cmake/build_settings.cmake.)
include(GNUInstallDirs)
if(PROJECT_IS_TOP_LEVEL AND "$CACHE{CMAKE_INSTALL_DOCDIR}" STREQUAL "")
  # A plain variable, seen by every folder below; their GNUInstallDirs keeps a value already set.
  set(CMAKE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${LAUNCHER_PACKAGE_NAME}")
  GNUInstallDirs_get_absolute_install_dir(CMAKE_INSTALL_FULL_DOCDIR CMAKE_INSTALL_DOCDIR DOCDIR)
endif()
