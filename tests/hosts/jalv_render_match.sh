#!/usr/bin/env bash
# Runs the LV2 bundle in jalv, an independent host, on a private JACK server with the
# dummy backend, sets parameters through the host, and checks that what comes out
# matches kestrin-render with the same settings, and that the host was told the latency.
set -euo pipefail

# usage: LV2_BUNDLE HOST_PROBE KESTRIN_RENDER
source "$(dirname "$0")/jalv_session.sh" "$@"

client=kestrin_under_test
start_jack_server

# Parameters set through the host. jalv hands them to the plug-in only when it thinks it
# has a user interface (-s); with no display it shows none.
host_settings=(-c satType=2 -c drive=65 -c warmth=40 -c mix=85 -c outputGain=-4.5 -c lowCut=60 -c highCut=12000)
render_settings=(--type transistor --drive 65 --warmth 40 --mix 85 --output-gain -4.5 --low-cut 60 --high-cut 12000)
start_jalv "$client" "${host_settings[@]}"

# jalv passes the latency the plug-in reports on its latency port on to JACK.
reported_latency() {
    jack_lsp -l "$client:audio_out_1" | sed -n 's/.*playback latency = \[ \([0-9]*\) [0-9]* \].*/\1/p'
}
expected_latency=$("$probe" latency --rate "$rate" --block "$period")
latency_matches() {
    [[ $(reported_latency) == "$expected_latency" ]]
}
wait_until 10 latency_matches ||
    fail "JACK was told a latency of '$(reported_latency)' samples; the processor reports $expected_latency"
echo "latency reported through LV2 and jalv: $(reported_latency) samples (processor: $expected_latency)"
((expected_latency > 0)) || fail "the processor reports no latency although it oversamples"

"$probe" signal "$work/signal.wav" --seconds 3 --rate "$rate"
"$probe" play-record "$work/signal.wav" "$work/jalv.wav" --client kestrin_probe --timeout 60 \
    --play-to "$client:audio_in_1,$client:audio_in_2" --record-from "$client:audio_out_1,$client:audio_out_2" ||
    fail "could not play through jalv"
is_running "$jalv_pid" || fail "jalv stopped while playing"

"$render" "$work/signal.wav" "$work/rendered.wav" "${render_settings[@]}"
"$render" "$work/signal.wav" "$work/rendered-defaults.wav"

# kestrin-render takes the plug-in's latency out; the recording starts when the signal
# did and still has it, plus exactly one JACK period for the loop through jalv and back
# into the same client. So the two line up at period + the latency jalv was told.
lag=$((period + expected_latency))
echo -n "jalv vs kestrin-render, same settings: "
"$probe" compare "$work/rendered.wav" "$work/jalv.wav" --max-lag $((4 * period)) --lag "$lag" --at-most 1e-5 ||
    fail "the LV2 plug-in in jalv does not sound like kestrin-render"

echo -n "jalv vs kestrin-render at the defaults: "
"$probe" compare "$work/rendered-defaults.wav" "$work/jalv.wav" --max-lag $((4 * period)) --at-least 0.05 ||
    fail "the settings given to jalv did not reach the plug-in"

exec 3>&- # end of input: jalv quits by itself
wait_for_exit "$jalv_pid" 10 && ((exit_status == 0)) || fail "jalv did not quit cleanly at end of input"
echo "PASS"
