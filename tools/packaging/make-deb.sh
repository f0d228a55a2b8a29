#!/usr/bin/env bash
# Builds the Debian package from a finished build: what `cmake --install` puts under /usr,
# stripped, with the copyright, changelog and the dependencies dpkg-shlibdeps finds.
# Usage: tools/packaging/make-deb.sh BUILD_DIR OUTPUT_DIR   (prints the package's path)
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: $0 BUILD_DIR OUTPUT_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
output=$2
here=$(cd "$(dirname "$0")" && pwd)
[[ -f $build/cmake_install.cmake ]] || { echo "make-deb: $build is not a configured build" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || { echo "make-deb: no project version in $build/CMakeCache.txt" >&2; exit 1; }
architecture=$(dpkg --print-architecture)
package=kestrin_${version}_${architecture}.deb

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr --strip > /dev/null

# The plug-ins are installed as folders, so --strip did not reach them.
find "$root/usr/lib" -name '*.so' -exec strip --strip-unneeded --remove-section=.comment --remove-section=.note {} +
find "$root/usr/lib" -name '*.so' -exec chmod 0644 {} +

# Debian keeps licences in the copyright file, not beside the documentation.
doc=$root/usr/share/doc/kestrin
rm -f "$doc/LICENSE" "$doc/OFL.txt"
{
    cat "$here/copyright"
    echo
    echo "License: OFL-1.1"
    sed -e 's/^[[:space:]]*$/./' -e 's/^/ /' "$here/../../Resources/OFL.txt"
} > "$doc/copyright"
sed "s/@VERSION@/$version/" "$here/changelog" | gzip -9n > "$doc/changelog.gz"
find "$root" -type d -exec chmod 0755 {} +

# dpkg-shlibdeps reads the package's name from a debian/control beside it.
mkdir -p "$work/src/debian"
printf 'Source: kestrin\n\nPackage: kestrin\nArchitecture: any\n' > "$work/src/debian/control"
mapfile -t elf_files < <(find "$root/usr/bin" "$root/usr/lib" -type f \( -perm -u+x -o -name '*.so' \))
depends=$(cd "$work/src" && dpkg-shlibdeps -O "${elf_files[@]}" 2> /dev/null | sed -n 's/^shlibs:Depends=//p')
[[ -n $depends ]] || { echo "make-deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
# The framework opens the X libraries (and JACK, in the app) at run time, so no linker sees them.
depends="$depends, libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1"

mkdir -p "$root/DEBIAN"
sed -e "s/@VERSION@/$version/" -e "s/@ARCHITECTURE@/$architecture/" -e "s/@DEPENDS@/$depends/" \
    -e "s/@INSTALLED_SIZE@/$(du -sk --exclude=DEBIAN "$root" | cut -f1)/" "$here/control" > "$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

mkdir -p "$output"
dpkg-deb --root-owner-group -Zxz --build "$root" "$work/$package" > /dev/null
mv "$work/$package" "$output/$package"
echo "$output/$package"
