#!/usr/bin/env bash
# Velvane played live in a real LV2 host: a JACK server of its own with the dummy
# driver (no sound card; periods of 1024 frames, so that a busy machine keeps up), jalv loading the bundle, and jack_probe playing a chord into
# it and listening for its sound. Everything started here is stopped here.
# Usage: jalv_smoke.sh BUNDLE_DIR JACK_PROBE RATE
set -uo pipefail
dir=$(cd "$1" && pwd)
probe=$2
rate=$3
for tool in jackd jalv; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool is not installed (Debian packages jackd2, jalv)"
        exit 77
    fi
done

# A server name no other test shares, and no server started behind our back.
export JACK_DEFAULT_SERVER="velvane-smoke-$$-$RANDOM"
export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH=$dir
logs=$(mktemp -d)
jackd_pid=
jalv_pid=
# jalv first, so that it leaves the server before the server goes.
finish() {
    if [[ -n $jalv_pid ]]; then
        kill "$jalv_pid" 2>/dev/null
        wait "$jalv_pid" 2>/dev/null
    fi
    exec 3>&-
    if [[ -n $jackd_pid ]]; then
        kill "$jackd_pid" 2>/dev/null
        wait "$jackd_pid" 2>/dev/null
    fi
    rm -f /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_* 2>/dev/null
    rm -rf "$logs"
}
trap finish EXIT
show_logs() {
    echo "--- jackd"; cat "$logs/jackd.log"
    echo "--- jalv"; cat "$logs/jalv.log" 2>/dev/null
}

# JACK keeps a small number of server slots per machine; when other tests hold them
# all, wait for one. A client that misses its deadline on a busy machine is waited for
# (-t, milliseconds) rather than thrown out.
for attempt in 1 2 3 4 5 6; do
    jackd --no-realtime -t 10000 -n "$JACK_DEFAULT_SERVER" -d dummy -r "$rate" -p 1024 \
        >"$logs/jackd.log" 2>&1 &
    jackd_pid=$!
    if jack_wait -w -t 20 >/dev/null 2>&1; then break; fi
    kill "$jackd_pid" 2>/dev/null
    wait "$jackd_pid" 2>/dev/null
    jackd_pid=
    if ! grep -q "Too many servers" "$logs/jackd.log"; then break; fi
    sleep 5
done
if [[ -z $jackd_pid ]]; then
    echo "jackd with the dummy driver did not start"
    show_logs
    exit 1
fi
# jalv reads commands from its input; an input that stays open keeps it running.
mkfifo "$logs/commands"
exec 3<>"$logs/commands"
client=velvane_smoke
jalv -x -n "$client" https://example.org/machines/lv2/velvane <"$logs/commands" >"$logs/jalv.log" 2>&1 &
jalv_pid=$!

"$probe" "$client"
result=$?
if [[ $result != 0 ]]; then
    echo "jalv did not play Velvane (jack_probe exited $result)"
    show_logs
    exit 1
fi
echo "jalv plays Velvane on a dummy JACK server at $rate Hz"
