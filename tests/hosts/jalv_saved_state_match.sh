#!/usr/bin/env bash
# Loads a state folder that Kestrin 1.1.0's LV2 bundle saved (tests/fixtures/lv2-state-1.1.0: diode,
# drive 72.5, warmth 60, mix 80, output -6 dB, high cut 9 kHz, low cut 80 Hz, sub protection
# off) into jalv, and checks that the plug-in plays those settings, as kestrin-render does.
set -euo pipefail

# usage: LV2_BUNDLE HOST_PROBE KESTRIN_RENDER STATE_FOLDER
state_folder=$(cd "$4" && pwd)
source "$(dirname "$0")/jalv_session.sh" "$1" "$2" "$3"

client=kestrin_state_under_test
# Saved before the render quality, the state plays and renders as it did: As Quality.
render_quality=0
start_jack_server
start_jalv "$client" -l "$state_folder"

expect_jalv_to_sound_like_render "$client" "the saved state" --type diode --drive 72.5 --warmth 60 --mix 80 \
    --output-gain -6 --high-cut 9000 --low-cut 80 --sub-protection off

exec 3>&-
wait_for_exit "$jalv_pid" 10 && ((exit_status == 0)) || fail "jalv did not quit cleanly at end of input"
echo "PASS"
