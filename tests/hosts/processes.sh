# Sourced by the host tests. Every process a test starts is remembered by its own id,
# stopped by that id with a bounded wait, and stopped again on exit if still running.

started_pids=()

# Call right after starting a process in the background with `&`.
track_last_started() {
    started_pids+=("$!")
}

# True while the process runs; a zombie no longer counts.
is_running() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [[ -n $state && $state != Z* ]]
}

has_ended() {
    ! is_running "$1"
}

# wait_until SECONDS COMMAND...: polls COMMAND every 0.1 s; fails after SECONDS.
wait_until() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))

    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# wait_for_exit PID SECONDS: waits for a child to end and sets exit_status to its status.
# Fails, leaving it running, if it has not ended after SECONDS.
wait_for_exit() {
    local pid=$1 limit=$2
    exit_status=124
    wait_until "$limit" has_ended "$pid" || return 1
    exit_status=0
    wait "$pid" || exit_status=$?
}

# stop_process PID: SIGTERM, up to 10 s to finish, then SIGKILL.
stop_process() {
    local pid=$1

    if is_running "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true

        if ! wait_until 10 has_ended "$pid"; then
            echo "process $pid did not stop on SIGTERM; killing it" >&2
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi

    wait "$pid" 2>/dev/null || true
}

# For `trap ... EXIT`: stops whatever is still running, newest first.
stop_started_processes() {
    local i

    for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do
        stop_process "${started_pids[i]}"
    done
}
