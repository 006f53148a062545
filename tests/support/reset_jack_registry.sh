#!/usr/bin/env bash
# Readies the machine for the tests that start JACK servers of their own. JACK's
# shared-memory registry holds a few servers at most and frees an entry only when its
# server stops cleanly, so the entries of servers that were killed (a test cut short,
# a session stopped) pile up until every new server is refused. When no JACK server runs
# here at all, every entry is such a leftover: the registry and the servers' semaphores
# are removed, and the next server starts a new registry.
set -u
for comm in /proc/[0-9]*/comm; do
    if [[ $(cat "$comm" 2>/dev/null) == jackd ]]; then
        echo "a JACK server is running: its registry is left as it is"
        exit 0
    fi
done
rm -f /dev/shm/jack-shm-registry /dev/shm/jack_sem.* 2>/dev/null
echo "no JACK server running: stale registry entries cleared"
