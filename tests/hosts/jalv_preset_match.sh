#!/usr/bin/env bash
# Runs the LV2 bundle in jalv on a private JACK server with the dummy backend, checks that
# jalv lists the factory presets by name, loads one through jalv, and checks that what
# comes out matches kestrin-render with the same preset.
set -euo pipefail

# usage: LV2_BUNDLE HOST_PROBE KESTRIN_RENDER
source "$(dirname "$0")/jalv_session.sh" "$@"

client=kestrin_presets_under_test
# Loud and unlike the defaults in every way that matters: drive, type, both cuts, output.
preset="Broken Radio"
# The factory presets only: no user presets of whoever runs the test.
export XDG_DATA_HOME="$work/data"

# The names the renderer lists, in the same order: the factory presets.
mapfile -t expected_names < <("$render" --list-presets | sed -n 's/^  \(.\{22\}\).*/\1/p' | sed 's/ *$//' | grep -v '^(none)$')
((${#expected_names[@]} >= 12)) || fail "kestrin-render lists ${#expected_names[@]} presets"

start_jack_server
start_jalv "$client"

# jalv prints each preset as "URI (label)", the first after its prompt.
echo "presets" >&3
listed() {
    (($(grep -o 'urn:tarnwick:kestrin:preset[0-9]* (' "$work/jalv.log" | wc -l) >= ${#expected_names[@]}))
}
wait_until 10 listed || fail "jalv did not list ${#expected_names[@]} presets"

for name in "${expected_names[@]}"; do
    grep -qE "urn:tarnwick:kestrin:preset[0-9]+ \($name\)$" "$work/jalv.log" || fail "jalv does not list the preset '$name'"
done
echo "jalv lists all ${#expected_names[@]} factory presets"

uri=$(sed -n "s/.*\(urn:tarnwick:kestrin:preset[0-9]*\) ($preset)\$/\1/p" "$work/jalv.log" | head -n 1)
[[ -n $uri ]] || fail "no URI for '$preset'"
echo "preset $uri" >&3
# Loading pauses the plug-in's run, restores and resumes; give it the time of a few periods.
sleep 1
grep -q "Failed to find preset" "$work/jalv.log" && fail "jalv could not load $uri"
is_running "$jalv_pid" || fail "jalv stopped while loading $uri"

expect_jalv_to_sound_like_render "$client" "'$preset'" --preset "$preset"

exec 3>&-
wait_for_exit "$jalv_pid" 10 && ((exit_status == 0)) || fail "jalv did not quit cleanly at end of input"
echo "PASS"
