#!/usr/bin/env bash
# Velvane played live in a real LV2 host: a JACK server of its own with the dummy
# driver (no sound card; periods of 1024 frames, so that a busy machine keeps up), the
# host (jalv, or Ardour's headless session tool) loading the bundle, and jack_probe
# playing A4 into it and listening for its sound and its pitch. Everything started here is
# stopped here.
# Usage: host_smoke.sh BUNDLE_DIR JACK_PROBE RATE HOST   (HOST: jalv or ardour)
set -uo pipefail
dir=$(cd "$1" && pwd)
probe=$2
rate=$3
host=$4
host_tool=jalv
[[ $host == ardour ]] && host_tool=ardour7-lua
for tool in jackd "$host_tool"; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool is not installed (Debian packages jackd2, jalv, ardour)"
        exit 77
    fi
done

# A server name no other test shares, and no server started behind our back.
export JACK_DEFAULT_SERVER="velvane-smoke-$$-$RANDOM"
export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH=$dir:${LV2_PATH:-/usr/lib/lv2}
logs=$(mktemp -d)
jackd_pid=
host_pid=
# Asks a process of ours to end and, when it has not within five seconds (Ardour's
# session tool finishes its script first), ends it.
stop() {
    kill "$1" 2>/dev/null
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
# The host first, so that it leaves the server before the server goes.
finish() {
    [[ -n $host_pid ]] && stop "$host_pid"
    exec 3>&-
    [[ -n $jackd_pid ]] && stop "$jackd_pid"
    # What the server and its clients leave in /dev/shm under this server's name.
    rm -f /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_* /dev/shm/jack_"$JACK_DEFAULT_SERVER"_* 2>/dev/null
    rm -rf "$logs"
}
trap finish EXIT
show_logs() {
    echo "--- jackd"; cat "$logs/jackd.log"
    echo "--- $host"; cat "$logs/host.log" 2>/dev/null
}

# JACK keeps a small number of server slots per machine; when other tests hold them
# all, wait for one. A client that misses its deadline on a busy machine is waited for
# (-t, milliseconds) rather than thrown out.
for attempt in 1 2 3 4 5 6; do
    jackd --no-realtime -t 10000 -n "$JACK_DEFAULT_SERVER" -d dummy -r "$rate" -p 1024 \
        >"$logs/jackd.log" 2>&1 &
    jackd_pid=$!
    # Ready once a client gets in.
    if "$probe" --wait >/dev/null 2>&1; then break; fi
    stop "$jackd_pid"
    jackd_pid=
    if ! grep -q "Too many servers" "$logs/jackd.log"; then break; fi
    sleep 5
done
if [[ -z $jackd_pid ]]; then
    echo "jackd with the dummy driver did not start"
    show_logs
    exit 1
fi
if [[ $host == jalv ]]; then
    # jalv reads commands from its input; an input that stays open keeps it running.
    mkfifo "$logs/commands"
    exec 3<>"$logs/commands"
    # A client name of its own, as for every JACK client here: clients of one name on
    # servers side by side confuse each other.
    client=velvane_smoke_$$
    jalv -x -n "$client" https://example.org/machines/lv2/velvane <"$logs/commands" \
        >"$logs/host.log" 2>&1 &
    host_pid=$!
    ports=("$client")
else
    # Ardour names its JACK ports after the track; its client name stays empty.
    SMOKE_SESSION_DIR=$logs/session SMOKE_RATE=$rate ardour7-lua "$(dirname "$0")/ardour_session.lua" \
        >"$logs/host.log" 2>&1 &
    host_pid=$!
    ports=(":Velvane/midi_in 1" ":Velvane/audio_out 1" ":Velvane/audio_out 2")
fi

"$probe" "${ports[@]}"
result=$?
if [[ $result != 0 ]]; then
    echo "$host did not play Velvane (jack_probe exited $result)"
    show_logs
    exit 1
fi
echo "$host plays Velvane on a dummy JACK server at $rate Hz"
