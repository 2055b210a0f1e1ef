#!/usr/bin/env bash
# The app without a window on a JACK server of the test's own that is stopped
# under it and started again, as a patchbay restarts the server for a new
# period: the app says in its log that the server went away and keeps
# running, and once the server is back it has the same ports with the same
# connections (the patchbay's one too) and plays the probe's strings again.
# usage: jack_restart.sh <app> <jack_probe>
set -uo pipefail
app=$1
probe=$2

. "$(dirname "$0")/running_lib.sh"
need jackd jack_lsp jack_connect
begin_run velo_restart
start_jackd
unmuted_input "$settings"

# No display at all: a display name that cannot exist.
export DISPLAY=unix:65535
start_app app.log
jack_connect JUCEJack:out_1 system:playback_2 || fail "the patchbay's connection could not be made"
sleep 0.5
before=$(graph_of JUCEJack)
echo "--- the app's connections"
echo "$before"
echo "$before" | grep -qx 'JUCEJack:out_1 with system:playback_2' || fail "the patchbay's connection is not in the graph"

# The server stops as a patchbay stops it, by its pid.
kill -TERM "$jackd_pid"
wait "$jackd_pid" 2>/dev/null
for _ in $(seq 50); do grep -q 'JACK server went away' "$work/app.log" && break; sleep 0.1; done
grep -q 'Audio: The JACK server went away' "$work/app.log" || fail "the app did not say that the server went away"
sleep 2  # a retry or two with no server
kill -0 "$app_pid" 2>/dev/null || fail "the app ended when the server went away"

start_jackd
for _ in $(seq 100); do grep -q 'plays again' "$work/app.log" && break; sleep 0.1; done
grep -q 'Audio: JACK "system" plays again' "$work/app.log" || fail "the app did not come back when the server did"
sleep 0.5
after=$(graph_of JUCEJack)
[ "$after" = "$before" ] || fail "the connections after the restart differ: $(echo $after)"

"$probe" --app JUCEJack --seconds 4 --latency "$(latency_of app.log)" | tee "$work/probe.txt"
grep -qx 'silent=0' "$work/probe.txt" || fail "the app plays nothing after the server came back"
quit_app
echo "passed"
