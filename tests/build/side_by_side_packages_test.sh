#!/usr/bin/env bash
# Two products' release tools on one build machine: the main build's package (the project's own
# name, installed into /usr) and the branded build's (its own LAUNCHER_PACKAGE_NAME, version and
# maintainer, installed into /opt/<name>) hold no path in common, unpack into one root side by
# side, and each unpacked launcher-pack finds its own build's data beside itself: a release made
# with each carries that build's staging folder name.
#   tests/build/side_by_side_packages_test.sh MAIN_BUILD_DIR BRANDED_BUILD_DIR
# Both builds must be configured; the branded one with the package settings branded_build_test.sh
# gives it (and CMAKE_SKIP_INSTALL_ALL_DEPENDENCY, so that cpack builds only what it installs).
set -euo pipefail
main=$1 branded=$2
jobs=${LAUNCHER_JOBS:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "side by side: $*"; exit 1; }

cmake --build "$branded" -j "$jobs" --target launcher-pack win32 man_pages package_changelog >"$work/build.log" ||
  { tail -40 "$work/build.log"; exit 1; }
for build in "$main" "$branded"; do
  name=$(basename "$build")
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/$name" >"$work/$name.log" || { cat "$work/$name.log"; exit 1; }
done
main_deb=$(ls "$work/$(basename "$main")"/*.deb) branded_deb=$(ls "$work/$(basename "$branded")"/*.deb)

field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$branded_deb" Package)" = vendor-tool-launcher ] || fail "the branded package is $(field "$branded_deb" Package)"
[ "$(field "$branded_deb" Version)" = 2.1.0 ] || fail "the branded package's version is $(field "$branded_deb" Version)"
[ "$(field "$branded_deb" Maintainer)" = "Vendor Ltd <help@vendor.example>" ] ||
  fail "the branded package's maintainer is $(field "$branded_deb" Maintainer)"
[ "$(field "$main_deb" Package)" != "$(field "$branded_deb" Package)" ] || fail "both packages have one name"

# No file or link of one package is also in the other (folders such as /usr may be shared).
paths() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sort; }
common=$(comm -12 <(paths "$main_deb") <(paths "$branded_deb"))
[ -z "$common" ] || fail "both packages install $common"

root="$work/root"
dpkg -x "$main_deb" "$root"
dpkg -x "$branded_deb" "$root"
[ -f "$root/opt/vendor-tool-launcher/share/vendor-tool-launcher/release-settings.json" ] ||
  fail "the branded package's data is not in /opt/vendor-tool-launcher/share/vendor-tool-launcher"
[ -f "$root/opt/vendor-tool-launcher/share/doc/vendor-tool-launcher/changelog.gz" ] ||
  fail "the branded package's documents are not in share/doc/vendor-tool-launcher"
zcat "$root/opt/vendor-tool-launcher/share/doc/vendor-tool-launcher/changelog.gz" | head -1 |
  grep -q '^vendor-tool-launcher (2.1.0) ' || fail "the branded package's changelog doesn't start with its version"

# Each unpacked tool releases with its own build's launcher (the build folders hidden from it).
mkdir -p "$work/dist"
cp -r "$main/win64/bin/demo" "$work/dist/x64"
cp -r "$main/win32/bin/demo" "$work/dist/x86"
for tool in "$root/usr/bin/launcher-pack" "$root/opt/vendor-tool-launcher/bin/launcher-pack"; do
  out="$work/$(echo "$tool" | md5sum | cut -c1-8).exe"
  env -i PATH=/usr/bin:/bin "$tool" release --allow-demo-branding --unsigned --main QuorvelDecryptor.exe \
    --x64 "$work/dist/x64" --x86 "$work/dist/x86" -o "$out" >"$work/release.log" 2>&1 ||
    { cat "$work/release.log"; fail "$tool could not release"; }
  folder=$(env -i PATH=/usr/bin:/bin "$tool" inspect --unsigned --json "$out" | python3 -c '
import json, sys
facts = json.load(sys.stdin)["branding"]["facts"]
print([f["value"] for f in facts if f["fact"] == "staging folder name"][0])')
  case $tool in
    */opt/*) [ "$folder" = '"Vendor Tool Files"' ] || fail "the branded package's release unpacks into $folder" ;;
    *) [ "$folder" = '"QuorvelRansomDecryptor"' ] || fail "the main package's release unpacks into $folder" ;;
  esac
done
echo "side by side packages: passed"
