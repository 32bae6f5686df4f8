#!/usr/bin/env bash
# The application manifest: exact bytes (size, BOM, declaration and line ends) and what it
# declares to Windows. Usage: manifest_test.sh launcher.manifest
set -uo pipefail
. "$(dirname "$0")/check.sh"
manifest=$1

expect_eq "size in bytes" 559 "$(stat -c %s "$manifest")"
expect_eq "UTF-8 byte-order mark" "efbbbf" "$(head -c 3 "$manifest" | od -An -tx1 | tr -d ' ')"
expect_eq "XML declaration then CR LF" \
  $'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r' \
  "$(tail -c +4 "$manifest" | head -n 1)"
expect_eq "one CR LF, the rest on one line" "1 1" \
  "$(tr -cd '\r' <"$manifest" | wc -c) $(tr -cd '\n' <"$manifest" | wc -c)"
expect_eq "no line end after the root element" "</assembly>" "$(tail -c 11 "$manifest")"

if xmllint --noout "$manifest" 2>/dev/null; then pass "well-formed XML"; else fail_check "xmllint rejects it"; fi

# query XPATH: the value of XPATH in the manifest (namespaces checked explicitly below).
query() { xmllint --xpath "$1" "$manifest" 2>/dev/null; }
v1=urn:schemas-microsoft-com:asm.v1
v3=urn:schemas-microsoft-com:asm.v3
ws=http://schemas.microsoft.com/SMI/2005/WindowsSettings
el() { echo "*[local-name()='$1' and namespace-uri()='$2']"; }

# Each case: what is checked, the XPath, the value expected.
while IFS='|' read -r name xpath expected; do
  expect_eq "$name" "$expected" "$(query "$xpath")"
done <<CASES
root assembly, manifestVersion 1.0|string(/$(el assembly $v1)/@manifestVersion)|1.0
execution level|string(/$(el assembly $v1)/$(el trustInfo $v3)/$(el security $v3)/$(el requestedPrivileges $v3)/$(el requestedExecutionLevel $v3)/@level)|requireAdministrator
no UI access|string(//$(el requestedExecutionLevel $v3)/@uiAccess)|false
dpiAware in the 2005 settings namespace|string(/$(el assembly $v1)/$(el application $v3)/$(el windowsSettings $v3)/$(el dpiAware $ws))|true
children of assembly, in order|concat(local-name(/*/*[1]), ',', local-name(/*/*[2]), ',', count(/*/*))|trustInfo,application,2
elements in all|count(//*)|8
attributes in all|count(//@*)|3
CASES
finish
