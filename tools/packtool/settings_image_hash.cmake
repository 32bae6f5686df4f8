# Writes each of SETTINGS (release-settings.json files, separated by |) from its ".in" copy, with the
# SHA-256 of the linked launcher IMAGE in place of @LAUNCHER_IMAGE_SHA256@. A file is rewritten
# only when its text changes, so an unchanged launcher leaves the settings' time stamps alone.
file(SHA256 "${IMAGE}" image_sha256)
string(REPLACE "|" ";" settings_files "${SETTINGS}")
foreach(settings IN LISTS settings_files)
  file(READ "${settings}.in" text)
  string(REPLACE "@LAUNCHER_IMAGE_SHA256@" "${image_sha256}" text "${text}")
  file(WRITE "${settings}.new" "${text}")
  file(COPY_FILE "${settings}.new" "${settings}" ONLY_IF_DIFFERENT)
  file(REMOVE "${settings}.new")
endforeach()
