#!/usr/bin/env bash
# Runs the LV2 bundle in jalv, an independent host, on a private JACK server with the
# dummy backend, sets parameters through the host, and checks that what comes out
# matches kestrin-render with the same settings, and that the host was told the latency.
set -euo pipefail

if [[ $# -ne 3 ]]; then
    echo "usage: $0 LV2_BUNDLE HOST_PROBE KESTRIN_RENDER" >&2
    exit 2
fi

bundle=$(cd "$1" && pwd)
probe=$2
render=$3
source "$(dirname "$0")/processes.sh"

for tool in jackd jalv jack_lsp jack_wait stdbuf; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps.sh test)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'exec 3>&-; stop_started_processes; rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.log; do
        [[ -f $log ]] && { echo "--- $(basename "$log")" >&2; tail -n 30 "$log" >&2; }
    done
    exit 1
}

rate=48000
period=512
client=kestrin_under_test
# A server of our own, named so that parallel runs never meet; never started implicitly.
export JACK_DEFAULT_SERVER="kestrin-test-$$-$RANDOM"
export JACK_NO_START_SERVER=1
# Our bundle and the LV2 vocabularies only, not whatever is installed in ~/.lv2.
export LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"
# The console host; the plug-in's window is not wanted here.
unset DISPLAY

# Sync mode: the server waits for every client each cycle, so a slow cycle on a busy
# machine delays the graph instead of dropping audio; and it waits up to 20 s before it
# gives a client up (-t), where the default half second drops jalv on a loaded machine.
jackd --no-realtime --sync -t 20000 -n "$JACK_DEFAULT_SERVER" -d dummy -r "$rate" -p "$period" -C 0 -P 0 \
    >"$work/jackd.log" 2>&1 &
track_last_started
timeout 20 jack_wait --wait --timeout 15 >>"$work/jack_wait.log" 2>&1 || fail "the JACK server did not come up"

# Parameters set through the host. jalv hands them to the plug-in only when it thinks it
# has a user interface (-s); with no display it shows none.
host_settings=(-c satType=2 -c drive=65 -c warmth=40 -c mix=85 -c outputGain=-4.5 -c lowCut=60 -c highCut=12000)
render_settings=(--type transistor --drive 65 --warmth 40 --mix 85 --output-gain -4.5 --low-cut 60 --high-cut 12000)

# jalv reads console commands from stdin and quits at end of input: keep a pipe open.
mkfifo "$work/jalv.in"
exec 3<>"$work/jalv.in"
stdbuf -oL jalv -s -x -n "$client" "${host_settings[@]}" urn:tarnwick:kestrin <"$work/jalv.in" >"$work/jalv.log" 2>&1 3>&- &
track_last_started
jalv_pid=$!

ports_ready() {
    is_running "$jalv_pid" && jack_lsp | grep -qx "$client:audio_out_2"
}
wait_until 30 ports_ready || fail "jalv did not load urn:tarnwick:kestrin from $bundle"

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
