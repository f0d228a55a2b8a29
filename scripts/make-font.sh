#!/usr/bin/env bash
# Remakes Resources/OswaldVariableFont_wght.ttf (and its licence) from the npm package
# @fontsource-variable/oswald: its latin subset comes as WOFF2, which woff2_decompress
# turns back into TrueType.
# Usage: scripts/make-font.sh [VERSION]   (default: the version the committed file came from)
set -euo pipefail

version="${1:-5.3.0}"
package="@fontsource-variable/oswald"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
resources="$root/Resources"

"$root/scripts/install-deps.sh" font
command -v npm >/dev/null || "$root/scripts/install-deps.sh" node

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent "$package@$version" >/dev/null)
tar -xzf "$work"/*.tgz -C "$work"

woff2="$work/package/files/oswald-latin-wght-normal.woff2"
[[ -f "$woff2" ]] || { echo "make-font: $package@$version has no latin wght subset" >&2; exit 1; }

woff2_decompress "$woff2"
mkdir -p "$resources"
cp "$work/package/files/oswald-latin-wght-normal.ttf" "$resources/OswaldVariableFont_wght.ttf"
cp "$work/package/LICENSE" "$resources/OFL.txt"
echo "Wrote $resources/OswaldVariableFont_wght.ttf ($(stat -c %s "$resources/OswaldVariableFont_wght.ttf") bytes) and OFL.txt"
