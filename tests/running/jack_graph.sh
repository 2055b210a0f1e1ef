#!/usr/bin/env bash
# The app without a window on a JACK server of the test's own, as a patchbay
# meets it: a connection made the moment the app's ports appear is still
# there ten seconds later (the app opens its JACK client once, with its final
# ports), its one client carries the MIDI input, and a program change sent
# into that port windowless selects the channel, checked in the state the app
# saves when it quits.
# usage: jack_graph.sh <app> <saved_state> <midi_send>
set -uo pipefail
app=$1
saved_state=$2
midi_send=$3

. "$(dirname "$0")/running_lib.sh"
need jackd jack_lsp jack_connect
begin_run velo_graph
start_jackd

# No display at all: a display name that cannot exist, so the app never
# borrows another test's X server.
DISPLAY=unix:65535 "$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")

# The moment the output port shows, cross it over to the second playback
# port (a connection the app never makes itself).
connected=
for _ in $(seq 1000); do
  if jack_lsp 2>/dev/null | grep -qx 'JUCEJack:out_1'; then
    jack_connect JUCEJack:out_1 system:playback_2 2>/dev/null && connected=1 && break
  fi
  kill -0 "$app_pid" 2>/dev/null || fail "the app ended at start"
  sleep 0.01
done
[ -n "$connected" ] || fail "the app's output port did not show, or could not be connected"
for _ in $(seq 300); do grep -q 'latency' "$work/app.log" && break; sleep 0.1; done
grep -q 'latency' "$work/app.log" || fail "the app did not start its audio"
sleep 10
jack_lsp -c >"$work/graph.txt" 2>&1
echo "--- the graph ten seconds on"
cat "$work/graph.txt"
awk '/^[^ \t]/ { port = $0; next } port == "JUCEJack:out_1" && $1 == "system:playback_2" { found = 1 } END { exit !found }' \
  "$work/graph.txt" || fail "the connection made as the ports appeared is gone: the app opened its JACK ports again"

# MIDI comes in through the audio client's own port; no second client.
port=$(grep -o 'MIDI: JACK port "[^"]*"' "$work/app.log" | head -1 | cut -d'"' -f2)
[ -n "$port" ] || fail "the app opened no JACK MIDI port"
[ "${port%%:*}" = "JUCEJack" ] || fail "the MIDI port $port is not on the audio client"
clients=$(jack_lsp 2>/dev/null | cut -d: -f1 | sort -u | grep -vx system)
[ "$clients" = "JUCEJack" ] || fail "the app has JACK clients besides its audio one: $(echo $clients)"

"$midi_send" "$port" c003 || fail "the program change was not sent"
sleep 1
quit_app
got=$("$saved_state" "$settings" rover_channel | cut -d= -f2)
echo "channel after program change 3, windowless: $got"
awk -v g="$got" 'BEGIN { exit !(g != "" && g + 0 == 3) }' || fail "program change 3 without a window left channel $got"
echo "passed"
