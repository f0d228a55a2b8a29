#!/usr/bin/env bash
# Loads a state folder that Kestrin 1.1.0's LV2 bundle saved (tests/fixtures/lv2-state-1.1.0: diode,
# drive 72.5, warmth 60, mix 80, output -6 dB, high cut 9 kHz, low cut 80 Hz, sub protection
# off) into jalv, and checks that the plug-in plays those settings, as kestrin-render does.
set -euo pipefail

# usage: LV2_BUNDLE HOST_PROBE KESTRIN_RENDER STATE_FOLDER
state_folder=$(cd "$4" && pwd)
source "$(dirname "$0")/jalv_session.sh" "$1" "$2" "$3"

client=kestrin_state_under_test
start_jack_server
start_jalv "$client" -l "$state_folder"

"$probe" signal "$work/signal.wav" --seconds 3 --rate "$rate"
"$probe" play-record "$work/signal.wav" "$work/jalv.wav" --client kestrin_probe --timeout 60 \
    --play-to "$client:audio_in_1,$client:audio_in_2" --record-from "$client:audio_out_1,$client:audio_out_2" ||
    fail "could not play through jalv"
is_running "$jalv_pid" || fail "jalv stopped while playing"

"$render" "$work/signal.wav" "$work/rendered.wav" --type diode --drive 72.5 --warmth 60 --mix 80 --output-gain -6 \
    --high-cut 9000 --low-cut 80 --sub-protection off
"$render" "$work/signal.wav" "$work/rendered-defaults.wav"
expected_latency=$("$probe" latency --rate "$rate" --block "$period")
lag=$((period + expected_latency))

echo -n "jalv with the saved state vs kestrin-render with its settings: "
"$probe" compare "$work/rendered.wav" "$work/jalv.wav" --max-lag $((4 * period)) --lag "$lag" --at-most 1e-5 ||
    fail "the restored state does not sound like its settings"

echo -n "jalv with the saved state vs kestrin-render at the defaults: "
"$probe" compare "$work/rendered-defaults.wav" "$work/jalv.wav" --max-lag $((4 * period)) --at-least 0.05 ||
    fail "the saved state did not reach the plug-in"

exec 3>&-
wait_for_exit "$jalv_pid" 10 && ((exit_status == 0)) || fail "jalv did not quit cleanly at end of input"
echo "PASS"
