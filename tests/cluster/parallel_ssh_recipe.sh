#!/usr/bin/env bash
# Runs the README's GNU parallel recipe, as the README writes it, against two ssh logins to a
# private sshd on the loopback address, and wants its outputs to be those of one local batch
# render, byte for byte, with jobs on both logins and nothing left on either.
#
# The sshd is the test's own: its host and user keys, its config and its log live in a temporary
# folder, on free high ports; the ssh client reads only the test's config (never ~/.ssh). Each
# login starts in a folder of its own, as a separate machine would, with the renderer under test
# first in its PATH.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 README KESTRIN_RENDER" >&2
    exit 2
fi

readme=$1
render=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
source "$(dirname "$0")/../hosts/processes.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

sshd_binary=$(command -v sshd || echo /usr/sbin/sshd)
for tool in "$sshd_binary" ssh ssh-keygen parallel rsync perl python3; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh test)"
done

work=$(mktemp -d)
on_exit() {
    stop_started_processes
    rm -rf "$work"
}
trap on_exit EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
unset DISPLAY SSH_AUTH_SOCK

# The recipe is the sh block of the README that runs parallel over an sshloginfile.
awk '/^```sh$/ { inside = 1; block = ""; next }
     inside && /^```$/ { inside = 0; if (block ~ /parallel --sshloginfile/) { printf "%s", block; exit } next }
     inside { block = block $0 "\n" }' "$readme" >"$work/recipe.sh"
[[ -s $work/recipe.sh ]] || fail "no sh block with 'parallel --sshloginfile' in $readme"
# Its renderer's settings, for the local render to compare with.
settings=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$work/recipe.sh" |
    sed -n 's/.*kestrin-render {} -o rendered \(.*\) :::: files\.txt$/\1/p')
[[ -n $settings ]] || fail "the README's recipe no longer reads 'kestrin-render {} -o rendered SETTINGS :::: files.txt'"
eval "settings=($settings)"
echo "recipe, from the README:"
cat "$work/recipe.sh"

# Keys: the files that sshd and ssh refuse to read if others may.
umask 077
ssh-keygen -q -t ed25519 -N '' -C kestrin-test-host -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -C kestrin-test-user -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
echo "kestrin-test-host $(cat "$work/host_key.pub")" >"$work/known_hosts"
mkdir "$work/host-a" "$work/host-b" "$work/client" "$work/client-home"
umask 022

# As root, sshd wants its privilege separation folder, which its service would create at boot.
if [[ $(id -u) -eq 0 && ! -d /run/sshd ]]; then
    mkdir -m 0755 /run/sshd
fi

free_ports() {
    python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))'
}

# Two logins: one sshd on two ports, each port's sessions starting in their own host folder.
start_sshd() {
    read -r port_a port_b < <(free_ports)
    cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1:$port_a
ListenAddress 127.0.0.1:$port_b
HostKey $work/host_key
PidFile none
AuthorizedKeysFile $work/authorized_keys
AuthenticationMethods publickey
AllowUsers $(id -un)
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitUserEnvironment no
PrintMotd no
PrintLastLog no
UseDNS no
MaxStartups 50
Match LocalPort $port_a
    SetEnv PATH=$(dirname "$render"):/usr/local/bin:/usr/bin:/bin HOME=$work/host-a
    ForceCommand cd "\$HOME" && exec "\$SHELL" -c "\$SSH_ORIGINAL_COMMAND"
Match LocalPort $port_b
    SetEnv PATH=$(dirname "$render"):/usr/local/bin:/usr/bin:/bin HOME=$work/host-b
    ForceCommand cd "\$HOME" && exec "\$SHELL" -c "\$SSH_ORIGINAL_COMMAND"
EOF
    cat >"$work/ssh_config" <<EOF
Host render-a
    Port $port_a
Host render-b
    Port $port_b
Host *
    HostName 127.0.0.1
    User $(id -un)
    IdentityFile $work/user_key
    IdentitiesOnly yes
    HostKeyAlias kestrin-test-host
    UserKnownHostsFile $work/known_hosts
    GlobalKnownHostsFile /dev/null
    StrictHostKeyChecking yes
    BatchMode yes
    ControlMaster no
    ControlPath none
    ConnectTimeout 10
EOF
    "$sshd_binary" -t -f "$work/sshd_config" || fail "sshd does not take the test's config"
    "$sshd_binary" -D -f "$work/sshd_config" -E "$work/sshd.log" &
    track_last_started
    sshd_pid=$!
}

login_works() {
    [[ $(ssh -F "$work/ssh_config" "$1" pwd </dev/null) == "$2" ]]
}

# A port taken between choosing it and binding it is chosen again.
for attempt in 1 2 3; do
    start_sshd
    if wait_until 15 login_works render-a "$work/host-a" && login_works render-b "$work/host-b"; then
        break
    fi
    stop_process "$sshd_pid"
    ((attempt < 3)) || { cat "$work/sshd.log" >&2; fail "the private sshd did not take logins"; }
done

# A small library: mono and stereo, 16 and 24-bit, two rates, names with spaces, a sub-folder.
mkdir -p "$work/client/library/live takes"
python3 - "$work/client/library" <<'EOF'
import math, struct, sys, wave

def write(path, rate, channels, width, seconds, frequency):
    frames = bytearray()
    full = 2 ** (8 * width - 1) - 1
    for n in range(int(rate * seconds)):
        for channel in range(channels):
            phase = 2 * math.pi * frequency * (channel + 1) * n / rate
            value = int(full * 0.7 * math.sin(phase + 0.3 * math.sin(phase / 7)))
            frames += struct.pack("<i", value)[:width]
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(width)
        out.setframerate(rate)
        out.writeframes(bytes(frames))

library = sys.argv[1]
write(f"{library}/bass.wav", 44100, 1, 2, 0.5, 55)
write(f"{library}/lead vocal.wav", 48000, 2, 3, 0.4, 220)
write(f"{library}/pad.wav", 48000, 2, 2, 0.3, 440)
write(f"{library}/live takes/take 2.wav", 96000, 2, 3, 0.25, 110)
write(f"{library}/live takes/room.wav", 44100, 2, 2, 0.3, 880)
EOF
printf '2/render-a\n1/render-b\n' >"$work/client/hosts.txt"

# The recipe as a user runs it, with the test's ssh client and a home of its own for parallel.
# timeout leads a process group of its own and passes a stop on to all of it (parallel, ssh, rsync).
start=$SECONDS
(cd "$work/client" && HOME="$work/client-home" PARALLEL_SSH="ssh -F $work/ssh_config" \
    exec timeout 180 bash -euo pipefail "$work/recipe.sh" </dev/null) &
track_last_started
wait $! || fail "the recipe failed (sshd log: $(cat "$work/sshd.log"))"
echo "recipe ran in $((SECONDS - start)) s"
cat "$work/client/render.log"

mapfile -t inputs <"$work/client/files.txt"
((${#inputs[@]} == 5)) || fail "files.txt lists ${#inputs[@]} files, not the library's 5"
(cd "$work/client" && "$render" "${inputs[@]}" -o "$work/local" -j 2 "${settings[@]}") ||
    fail "the local render failed"

for input in "${inputs[@]}"; do
    name=$(basename "$input")
    [[ -f $work/client/rendered/$name ]] || fail "'$name' did not come back from its host"
    cmp "$work/local/$name" "$work/client/rendered/$name" || fail "'$name' from its host is not the local render"
done
returned=$(find "$work/client/rendered" -type f | wc -l)
((returned == ${#inputs[@]})) || fail "rendered/ holds $returned files for ${#inputs[@]} inputs"

# Each login ran jobs, every job succeeded, and nothing is left on either host.
awk -F'\t' -v files="${#inputs[@]}" '
    NR > 1 { jobs++; ran[$2]++; if ($7 != 0 || $8 != 0) failed++ }
    END {
        if (jobs != files) { print "the job log has " jobs " jobs for " files " files"; exit 1 }
        if (failed) { print failed " jobs failed"; exit 1 }
        if (!ran["render-a"] || !ran["render-b"]) { print "not both logins ran jobs"; exit 1 }
        print "jobs per login: render-a " ran["render-a"] ", render-b " ran["render-b"]
    }' "$work/client/render.log" || fail "the job log is not what the recipe should leave"
left=$(find "$work/host-a" "$work/host-b" -mindepth 1)
[[ -z $left ]] || fail "files left on the hosts: $left"

echo "PASS"
