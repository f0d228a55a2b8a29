#!/usr/bin/env bash
# Runs the LV2 bundle in jalv, an independent host, on a private JACK server with the
# dummy backend, sets parameters through the host, and checks that what comes out
# matches kestrin-render with the same settings, and that the host was told the latency.
# Then, in jalv's console, `controls` must print those values and `set drive 30` must
# change the sound to kestrin-render's at drive 30.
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

expect_jalv_to_sound_like_render "$client" "its settings" "${render_settings[@]}"
lag=$((period + expected_latency)) # as the recording lines up with a render

# The console shows the plug-in's values: the ones given, and the defaults of the others.
echo "controls" >&3
declare -A shown_values=([satType]=2 [drive]=65 [warmth]=40 [mix]=85 [outputGain]=-4.5 [lowCut]=60 [highCut]=12000
    [subProtection]=1 [bypass]=0)
controls_listed() {
    grep -q "^bypass = " "$work/jalv.log"
}
wait_until 10 controls_listed || fail "jalv's console printed no controls"
for symbol in "${!shown_values[@]}"; do
    printed=$(sed -n "s/^$symbol = \([-0-9.]*\)\$/\1/p" "$work/jalv.log" | tail -n 1)
    awk -v a="$printed" -v b="${shown_values[$symbol]}" 'BEGIN { exit !(a != "" && a + 0 == b + 0) }' ||
        fail "jalv's console shows $symbol = '$printed', not ${shown_values[$symbol]}"
done
echo "jalv's console shows every value"

# A change typed into the console is heard.
echo "set drive 30" >&3
sleep 1
"$probe" play-record "$work/signal.wav" "$work/jalv-30.wav" --client kestrin_probe --timeout 60 \
    --play-to "$client:audio_in_1,$client:audio_in_2" --record-from "$client:audio_out_1,$client:audio_out_2" ||
    fail "could not play through jalv"
"$render" "$work/signal.wav" "$work/rendered-30.wav" --render-quality as-quality --type transistor --drive 30 --warmth 40 --mix 85 --output-gain -4.5 \
    --low-cut 60 --high-cut 12000
echo -n "jalv after 'set drive 30' vs kestrin-render --drive 30: "
"$probe" compare "$work/rendered-30.wav" "$work/jalv-30.wav" --max-lag $((4 * period)) --lag "$lag" --at-most 1e-5 ||
    fail "'set drive 30' in jalv's console did not give the sound of drive 30"

exec 3>&- # end of input: jalv quits by itself
wait_for_exit "$jalv_pid" 10 && ((exit_status == 0)) || fail "jalv did not quit cleanly at end of input"
echo "PASS"
