# An installation of launcher-pack whose linked launcher is the PE tests' image: the tool TOOL
# copied to OUT/bin, and beside it (OUT/share/quorvel-launcher) the build's SETTINGS with the
# image FIXTURE and its SHA-256 as the launcher's. The tool finds those settings beside itself,
# so the tests' image is "this build's launcher" to it, as a branded build's launcher is to its own.
file(SHA256 "${FIXTURE}" fixture_sha256)
file(READ "${SETTINGS}" settings)
string(JSON settings SET "${settings}" launcher_image "\"${FIXTURE}\"")
string(JSON settings SET "${settings}" launcher_image_sha256 "\"${fixture_sha256}\"")
file(MAKE_DIRECTORY "${OUT}/bin" "${OUT}/share/quorvel-launcher")
file(WRITE "${OUT}/share/quorvel-launcher/release-settings.json" "${settings}\n")
file(COPY_FILE "${TOOL}" "${OUT}/bin/launcher-pack")
