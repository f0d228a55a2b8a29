#!/usr/bin/env bash
# `make deb`: the package's contents and dependencies as dpkg-deb shows them, and lintian's
# verdict (no errors).
# Usage: deb_check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
package=$("$source_dir/tools/packaging/make-deb.sh" "$build" "$work")
[[ $(basename "$package") == kestrin_*_"$(dpkg --print-architecture)".deb ]] || fail "unexpected package name $package"

dpkg-deb --field "$package" Package Version Architecture Depends Recommends Section > "$work/fields"
grep -qx "Package: kestrin" "$work/fields" || fail "the package is not named kestrin"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
grep -qx "Version: $version" "$work/fields" || fail "the package's version is not $version"
depends=$(sed -n 's/^Depends: //p' "$work/fields")
depended_on=$(tr ',|' '\n\n' <<< "$depends" | sed 's/^ *//; s/ .*//')
# What the programs link (found by dpkg-shlibdeps) and what the framework opens at run time.
for library in libc6 libstdc++6 libasound2 libfreetype6 libflac12 libvorbis0a libx11-6 libxext6 libxrandr2; do
    grep -qxF "$library" <<< "$depended_on" || fail "Depends lacks $library: $depends"
done
grep -q "^Recommends: .*libjack" "$work/fields" || fail "the package does not recommend JACK"

dpkg-deb --contents "$package" > "$work/contents"
for path in ./usr/bin/Kestrin ./usr/bin/kestrin-render ./usr/bin/kestrin-snapshot \
            ./usr/lib/lv2/Kestrin.lv2/manifest.ttl ./usr/lib/lv2/Kestrin.lv2/libKestrin.so \
            "./usr/lib/vst3/Kestrin.vst3/Contents/$(uname -m)-linux/Kestrin.so" \
            ./usr/share/applications/com.tarnwick.Kestrin.desktop ./usr/share/metainfo/com.tarnwick.Kestrin.metainfo.xml \
            ./usr/share/icons/hicolor/256x256/apps/com.tarnwick.Kestrin.png ./usr/share/man/man1/kestrin-render.1.gz \
            ./usr/share/man/man1/kestrin-snapshot.1.gz ./usr/share/bash-completion/completions/kestrin-render \
            ./usr/share/doc/kestrin/copyright ./usr/share/doc/kestrin/changelog.gz; do
    grep -q " $path\$" "$work/contents" || fail "the package lacks $path"
done
# dpkg keeps its own list: no install manifest, nothing outside /usr, everything owned by root.
grep -q "installed-files\|/usr/local" "$work/contents" && fail "the package holds make install's own files"
awk '{ print $2 }' "$work/contents" | grep -vqx "root/root" && fail "the package holds files not owned by root"

dpkg-deb --extract "$package" "$work/root"
file "$work/root/usr/bin/Kestrin" | grep -q ", stripped" || fail "usr/bin/Kestrin is not stripped"
grep -q "License: OFL-1.1" "$work/root/usr/share/doc/kestrin/copyright" || fail "the copyright file lacks the font's licence"

# lintian exits non-zero on errors; warnings are shown but do not fail.
if ! lintian --fail-on error --tag-display-limit 0 "$package" > "$work/lintian.txt" 2>&1; then
    fail "lintian reports errors"
fi
grep -v "running with root privileges" "$work/lintian.txt" || true

[[ $failures -eq 0 ]] || { echo "$failures failed" >&2; exit 1; }
echo "package $(basename "$package"): contents, dependencies and lintian checks passed"
