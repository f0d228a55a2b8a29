#!/usr/bin/env bash
# Installs the build under DESTDIR/PREFIX, or removes exactly what an install put there.
# Usage: scripts/install-tree.sh install|uninstall BUILD_DIR PREFIX [DESTDIR]
#
# An install stages everything first and lists it, with the folders it is about to create, in
# PREFIX/share/kestrin/installed-files; an uninstall removes those files, then those folders
# where they are empty. Folders that were there before are never removed.
set -euo pipefail

[[ $# -ge 3 && $# -le 4 ]] || { echo "usage: $0 install|uninstall BUILD_DIR PREFIX [DESTDIR]" >&2; exit 2; }
action=$1 build=$2 prefix=$3 destdir=${4:-}
[[ $prefix == /* ]] || { echo "install-tree: PREFIX must be an absolute path, not '$prefix'" >&2; exit 2; }
[[ -z $destdir || $destdir == /* ]] || destdir=$PWD/$destdir
destdir=${destdir%/}
manifest_path=$prefix/share/kestrin/installed-files
manifest=$destdir$manifest_path

# The nearest folder that exists on the way to $1.
existing_ancestor() {
    local path=$1
    while [[ ! -e $path ]]; do path=$(dirname "$path"); done
    echo "$path"
}

install_tree() {
    [[ -f $build/cmake_install.cmake ]] || { echo "install-tree: $build is not a configured build" >&2; exit 1; }
    local writable_root
    writable_root=$(existing_ancestor "$destdir$prefix")
    # Checked first, so that a refused install leaves nothing half-copied.
    [[ -w $writable_root ]] || {
        echo "install-tree: cannot write to $writable_root (run as root, e.g. 'sudo make install', or choose PREFIX=\$HOME/.local)" >&2
        exit 1
    }
    local listing
    stage=$(mktemp -d)
    trap 'rm -rf "$stage"' EXIT
    DESTDIR=$stage cmake --install "$build" --prefix "$prefix" > /dev/null
    mkdir -p "$stage$(dirname "$manifest_path")"
    : > "$stage$manifest_path"

    listing=$stage.list
    {
        # Folders this install creates, parents first (a reinstall keeps the first install's list).
        (cd "$stage" && find . -mindepth 1 -type d | sort) | while read -r dir; do
            [[ -d $destdir/${dir#./} ]] || echo "folder /${dir#./}"
        done
        if [[ -f $manifest ]]; then grep '^folder ' "$manifest" || true; fi
        (cd "$stage" && find . ! -type d | sort) | sed 's|^\./|file /|'
    } | sort -u > "$listing"

    mkdir -p "$destdir/"
    cp -R --preserve=mode,timestamps --no-dereference "$stage/." "$destdir/"
    mv "$listing" "$manifest"
    echo "Installed Kestrin in $destdir$prefix ($(grep -c '^file ' "$manifest") files); 'make uninstall' removes them."
}

uninstall_tree() {
    [[ -f $manifest ]] || { echo "install-tree: no Kestrin install in $destdir$prefix (no $manifest)" >&2; exit 1; }
    local entries path
    entries=$(< "$manifest") # the list names itself

    # Only what lies under the prefix, whatever the list says.
    sed -n 's/^file //p' <<< "$entries" | while read -r path; do
        if [[ $path == "$prefix"/* && $path != */../* ]]; then
            rm -f -- "$destdir$path"
        fi
    done

    # Deepest folders first; one that holds something else now stays.
    sed -n 's/^folder //p' <<< "$entries" | sort -r | while read -r path; do
        [[ $path != */../* ]] || continue
        if [[ -d $destdir$path ]] && ! rmdir -- "$destdir$path" 2> /dev/null; then
            echo "install-tree: kept $destdir$path (not empty)" >&2
        fi
    done
    echo "Removed Kestrin from $destdir$prefix"
}

case $action in
    install) install_tree ;;
    uninstall) uninstall_tree ;;
    *) echo "install-tree: unknown action '$action' (install or uninstall)" >&2; exit 2 ;;
esac
