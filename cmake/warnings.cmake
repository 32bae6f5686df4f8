# Warnings as errors, for the project's own builds: scripts/build.sh and scripts/test.sh (what CI
# runs, on Debian 12's GCC 12 and clang 14) turn it on, so a change that brings a warning fails
# there. Off by default, so that a vendor whose compiler is newer (and warns of something new)
# still builds the release side. The host build and both Windows sub-builds take it alike
# (windows_builds.cmake hands it on): every target of the project's own, whatever warnings its
# own options ask for.
option(LAUNCHER_WERROR "Treat compiler warnings as errors (scripts/build.sh and scripts/test.sh turn it on)" OFF)
if(LAUNCHER_WERROR)
  add_compile_options(-Werror)
endif()
