# Sourced by the jalv tests with their arguments (LV2_BUNDLE HOST_PROBE KESTRIN_RENDER): sets
# bundle, probe and render; a work folder removed on exit, fail() with the logs, a private JACK
# server, and jalv reading console commands from a pipe on fd 3.
if [[ $# -ne 3 ]]; then
    echo "usage: $0 LV2_BUNDLE HOST_PROBE KESTRIN_RENDER" >&2
    exit 2
fi

bundle=$(cd "$1" && pwd)
probe=$2
render=$3
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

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
render_quality=2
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
start_jack_server() {
    jackd --no-realtime --sync -t 20000 -n "$JACK_DEFAULT_SERVER" -d dummy -r "$rate" -p "$period" -C 0 -P 0 \
        >"$work/jackd.log" 2>&1 &
    track_last_started
    timeout 20 jack_wait --wait --timeout 15 >>"$work/jack_wait.log" 2>&1 || fail "the JACK server did not come up"
}

# start_jalv CLIENT [JALV OPTIONS...]: jalv as JACK client CLIENT, its console on fd 3 (it quits
# at the end of its input, so the pipe stays open until the test closes fd 3); sets jalv_pid.
start_jalv() {
    local name=$1
    shift
    mkfifo "$work/jalv.in"
    exec 3<>"$work/jalv.in"
    stdbuf -oL jalv -s -x -n "$name" "$@" urn:tarnwick:kestrin <"$work/jalv.in" >"$work/jalv.log" 2>&1 3>&- &
    track_last_started
    jalv_pid=$!

    ports_ready() {
        is_running "$jalv_pid" && jack_lsp | grep -qx "$name:audio_out_2"
    }
    wait_until 30 ports_ready || fail "jalv did not load urn:tarnwick:kestrin from $bundle"
}

# Plays 3 s of the probe's signal through the running jalv (client $1) and checks the recording
# against kestrin-render given the options after the description ($2): the same within 1e-5,
# and unlike a render at the defaults, so that what jalv was given reached the plug-in.
# kestrin-render takes the plug-in's latency out; the recording starts when the signal did and
# still has it, plus exactly one JACK period for the loop through jalv and back into the same
# client. So the two line up at period + the processor's latency.
expect_jalv_to_sound_like_render() {
    local client=$1 what=$2
    shift 2
    "$probe" signal "$work/signal.wav" --seconds 3 --rate "$rate"
    "$probe" play-record "$work/signal.wav" "$work/jalv.wav" --client kestrin_probe --timeout 60 \
        --play-to "$client:audio_in_1,$client:audio_in_2" --record-from "$client:audio_out_1,$client:audio_out_2" ||
        fail "could not play through jalv"
    is_running "$jalv_pid" || fail "jalv stopped while playing"

    "$render" "$work/signal.wav" "$work/rendered.wav" --render-quality as-quality "$@"
    "$render" "$work/signal.wav" "$work/rendered-defaults.wav" --render-quality as-quality
    local lag=$((period + $("$probe" latency --rate "$rate" --block "$period" --render-quality "$render_quality")))

    echo -n "jalv with $what vs kestrin-render $*: "
    "$probe" compare "$work/rendered.wav" "$work/jalv.wav" --max-lag $((4 * period)) --lag "$lag" --at-most 1e-5 ||
        fail "jalv with $what does not sound like kestrin-render $*"

    echo -n "jalv with $what vs kestrin-render at the defaults: "
    "$probe" compare "$work/rendered-defaults.wav" "$work/jalv.wav" --max-lag $((4 * period)) --at-least 0.05 ||
        fail "$what did not reach the plug-in"
}
