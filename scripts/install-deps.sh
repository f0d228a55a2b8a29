#!/usr/bin/env bash
# Installs the Debian packages a make target needs, only those that are missing.
# Usage: scripts/install-deps.sh GROUP...   (groups: build test demo ardour audacity package bench fuzz font node)
set -euo pipefail

declare -A groups
# Configuring the tree looks for the test, benchmark and lilv libraries too, so they come with the build.
groups[build]="build-essential cmake pkg-config juce-modules-source libfreetype-dev libfontconfig1-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libasound2-dev libjack-jackd2-dev
  libflac-dev libvorbis-dev libogg-dev lv2-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev liblilv-dev"
# The host tests run the app under Xvfb and the LV2 bundle in LV2's tools, lv2file, jalv on JACK and a
# host of our own on lilv
# (xwd takes jalv's picture); the install tests check what the desktop, man and dpkg read with
# their own validators and lintian. The renderer's cluster recipe runs GNU parallel over ssh to a
# private sshd (started by the test alone; where services start on install, openssh-server also
# starts the system's own).
groups[test]="googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth lilv-utils liblilv-dev
  python3 procps xdotool jalv jackd2 lv2-dev sordi x11-apps lv2file
  desktop-file-utils appstream man-db groff-base dpkg-dev binutils lintian file
  openssh-server openssh-client parallel rsync"
# `make demo` draws the app's window on a display of its own.
groups[demo]="xvfb xauth"
# Ardour, for the headless sessions in `make check` (ardour7-lua and its VST3 scanner).
groups[ardour]="ardour"
# Audacity, for its plug-in scan and its scripting pipe in `make check`.
groups[audacity]="audacity xvfb xauth python3"
# `make deb` builds the package with dpkg's own tools.
groups[package]="dpkg-dev binutils"
groups[bench]="libbenchmark-dev liblilv-dev calf-plugins zam-plugins"
groups[fuzz]="clang libclang-rt-14-dev"
groups[font]="woff2"
# Only when no npm is on the PATH yet (make-font.sh checks).
groups[node]="npm"

wanted=()
for group in "$@"; do
    [[ -n "${groups[$group]:-}" ]] || { echo "install-deps: unknown group '$group'" >&2; exit 2; }
    for package in ${groups[$group]}; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            wanted+=("$package")
        fi
    done
done

[[ ${#wanted[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${wanted[*]}"
if [[ $(id -u) -eq 0 ]]; then
    sudo=()
elif command -v sudo >/dev/null; then
    sudo=(sudo)
else
    echo "install-deps: need root or sudo to install: ${wanted[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${wanted[@]}"
