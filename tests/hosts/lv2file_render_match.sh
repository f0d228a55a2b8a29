#!/usr/bin/env bash
# Renders a file through the LV2 bundle with lv2file, a host that only sets control ports and
# offers no features but urid:map, and checks that the result is kestrin-render's, bit for bit:
# with settings given as ports, and with a factory preset (lv2file loads presets by label).
set -euo pipefail

if [[ $# -ne 3 ]]; then
    echo "usage: $0 LV2_BUNDLE HOST_PROBE KESTRIN_RENDER" >&2
    exit 2
fi

bundle=$(cd "$1" && pwd)
probe=$2
render=$3
command -v lv2file >/dev/null || { echo "FAIL: lv2file is not installed (scripts/install-deps.sh test)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"
unset DISPLAY

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# lv2file writes the plug-in's raw output, latency included, in the input's format: 32-bit float.
"$probe" signal "$work/signal.wav" --seconds 3 --rate 48000

# lv2file_matches NAME LV2FILE-OPTIONS... -- KESTRIN-RENDER-OPTIONS...
lv2file_matches() {
    local name=$1
    shift
    # lv2file plays as a host plays live: the quality as set, and a render quality that does not
    # add Ultra's extra sample of latency, so that the two line up without compensation.
    local host_options=(-p renderQuality:0)
    while [[ $1 != -- ]]; do
        host_options+=("$1")
        shift
    done
    shift
    # --ignore-clipping: lv2file would otherwise clip what the float file can hold.
    lv2file -i "$work/signal.wav" -o "$work/$name-lv2file.wav" --ignore-clipping "${host_options[@]}" urn:tarnwick:kestrin \
        >"$work/$name-lv2file.log" 2>&1 || { cat "$work/$name-lv2file.log" >&2; fail "lv2file could not render ($name)"; }
    "$render" "$work/signal.wav" "$work/$name-render.wav" --quiet --no-latency-compensation --render-quality as-quality "$@"
    echo -n "$name: lv2file vs kestrin-render: "
    "$probe" compare "$work/$name-render.wav" "$work/$name-lv2file.wav" --max-lag 0 --at-most 0 ||
        fail "lv2file's render ($name) is not kestrin-render's"
}

lv2file_matches settings -p drive:60 -p satType:2 -- --drive 60 --type transistor
lv2file_matches every-port -p satType:3 -p drive:72.5 -p warmth:60 -p mix:80 -p outputGain:-6 -p highCut:9000 \
    -p lowCut:80 -p subProtection:0 -- --type diode --drive 72.5 --warmth 60 --mix 80 --output-gain -6 --high-cut 9000 \
    --low-cut 80 --sub-protection off
lv2file_matches bypass-port -p drive:60 -p bypass:1 -- --drive 60 --bypass on
# Each quality has its own latency, which both keep in.
lv2file_matches best-quality -p drive:60 -p quality:2 -- --drive 60 --quality best

# Every factory preset, which lv2file lists and finds by its label.
lv2file -L urn:tarnwick:kestrin >"$work/presets.log" 2>&1 || true
mapfile -t presets < <(sed -n 's/^Preset: //p' "$work/presets.log")
((${#presets[@]} == $("$render" --list-presets | grep -c '^  [A-Z]'))) ||
    fail "lv2file lists ${#presets[@]} presets, not every factory preset: $(cat "$work/presets.log")"
for preset in "${presets[@]}"; do
    lv2file_matches "preset '$preset'" -P "$preset" -- --preset "$preset"
done

# And the settings are heard: not the defaults.
"$render" "$work/signal.wav" "$work/defaults.wav" --quiet --no-latency-compensation --render-quality as-quality
echo -n "settings vs the defaults: "
"$probe" compare "$work/defaults.wav" "$work/settings-lv2file.wav" --max-lag 0 --at-least 0.05 ||
    fail "lv2file's ports did not reach the plug-in"
echo "PASS"
