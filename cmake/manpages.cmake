# The man pages of launcher-pack, of each of its commands (launcher-pack-pack(1) ...) and of
# sign.sh, made at build time by help2man from the programs' own --help and --version: the help
# text is the pages' one source. Installed to share/man/man1, gzipped as Debian keeps them.
find_program(LAUNCHER_HELP2MAN help2man)
if(NOT LAUNCHER_HELP2MAN)
  message(FATAL_ERROR "help2man makes the man pages and wasn't found: apt-get install help2man "
                      "(deps/debian-packages.txt lists every package the build needs)")
endif()

set(man_dir "${PROJECT_BINARY_DIR}/man")
set(man_commands release pack embed inspect check-signing verify)
set(man_pages launcher-pack)
foreach(command ${man_commands})
  list(APPEND man_pages launcher-pack-${command})
endforeach()
list(APPEND man_pages sign.sh)

# help2man runs a program with --help and --version alone, so each page gets a small wrapper
# named after the page: launcher-pack-pack --help runs `launcher-pack pack --help`, and its
# --version names the page (help2man takes the page's name from it).
set(tool "$<TARGET_FILE:launcher-pack>")
set(sign_script "${PROJECT_SOURCE_DIR}/res/sign.sh")
set(usage_awk "${PROJECT_SOURCE_DIR}/cmake/help2man_usage.awk")
foreach(page ${man_pages})
  if(page STREQUAL "sign.sh")
    # sign.sh has no --version of its own (yet): it is part of this package's version.
    set(help "'${sign_script}' --help")
    set(version "'${sign_script}' --version 2>/dev/null || echo 'sign.sh ${PROJECT_VERSION}'")
  else()
    string(REGEX REPLACE "^launcher-pack-?" "" command "${page}")
    set(help "'${tool}' ${command} --help")
    set(version "'${tool}' --version | sed 's/^launcher-pack /${page} /'")
  endif()
  file(GENERATE OUTPUT "${man_dir}/bin/${page}"
    CONTENT "#!/bin/sh
# ${page} as help2man runs it (cmake/manpages.cmake).
case \"$1\" in
  --version) ${version} ;;
  *) text=$(${help}) || exit 1; printf '%s\\n' \"$text\" | awk -f '${usage_awk}' ;;
esac
"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

set(man_files "")
foreach(page ${man_pages})
  set(out "${man_dir}/${page}.1.gz")
  set(see_also ${man_pages})
  list(REMOVE_ITEM see_also ${page})
  list(JOIN see_also "," see_also)
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DHELP2MAN=${LAUNCHER_HELP2MAN} "-DPROGRAM=${man_dir}/bin/${page}"
            "-DTOOL=${tool}" "-DSEE_ALSO=${see_also}" "-DDOCDIR=${CMAKE_INSTALL_DOCDIR}"
            "-DOUTPUT=${out}"
            -P "${PROJECT_SOURCE_DIR}/cmake/make_manpage.cmake"
    DEPENDS launcher-pack "${sign_script}" "${PROJECT_SOURCE_DIR}/cmake/make_manpage.cmake" "${usage_awk}"
            "${man_dir}/bin/${page}"
    COMMENT "Making the man page ${page}(1)" VERBATIM)
  list(APPEND man_files "${out}")
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_files})
install(FILES ${man_files} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
# sign.sh is on PATH as launcher-pack-sign: its page answers to that name too.
file(MAKE_DIRECTORY "${man_dir}")
file(CREATE_LINK "sign.sh.1.gz" "${man_dir}/launcher-pack-sign.1.gz" SYMBOLIC)
install(FILES "${man_dir}/launcher-pack-sign.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# Bash completion: the file reads the commands and options from launcher-pack's help as it
# completes, so it lists none of them itself.
install(FILES "${PROJECT_SOURCE_DIR}/res/completion/launcher-pack.bash"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME launcher-pack)
