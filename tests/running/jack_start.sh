#!/usr/bin/env bash
# The app without a window, its settings holding a JACK setup on "system",
# started before its JACK server, as a patchbay's server is started after the
# amp at the start of an evening or on a rig started at boot:
#   - quit before any server is up, it says that it waits for the server and
#     keeps the setup in its settings;
#   - started 3 s before the server, within 2 s of the server it has its
#     client with its ports, its input and output on "system" and the
#     connection a peer of the test's own makes to it, and the peer hears its
#     tone through the app;
#   - through a 30 s outage after that, the app's log holds each of the JACK
#     library's lines at most once, and the app plays again once the server is
#     back.
# With "plain", the setup is the one a first start kept: nothing chosen in
# the settings dialog (a windowless rig never shows it), the app played the
# JACK "system" the device manager opened by default and quit; started 3 s
# before the server after that, it waits for it all the same and plays.
# usage: jack_start.sh <app> <jack_peer> [plain]
set -uo pipefail
app=$1
peer=$2
mode=${3:-saved}

. "$(dirname "$0")/running_lib.sh"
need jackd jack_lsp
begin_run velo_start
jack_lock
# No display at all: a display name that cannot exist.
export DISPLAY=unix:65535

waiting='Audio: The JACK server is not running; waiting for it to start'
saved_setup() {  # the JACK setup on "system" is in the settings file
  grep -q 'deviceType="JACK"' "$settings" && grep -q 'audioOutputDeviceName="system"' "$settings" &&
    grep -q 'audioInputDeviceName="system"' "$settings"
}

if [ "$mode" = plain ]; then
  # A first start with the input unmuted and nothing else in the settings.
  unmuted_input "$settings"
  start_jackd
  start_app plain.log
  quit_app
  saved_setup || fail "the first start kept no JACK setup: $(grep audioSetup "$settings")"
  kill -TERM "$jackd_pid"
  wait "$jackd_pid" 2>/dev/null
else
  unmuted_input "$settings" system
  # Quit before the server.
  launch_app first.log
  for _ in $(seq 100); do grep -qF "$waiting" "$work/first.log" && break; sleep 0.1; done
  grep -qF "$waiting" "$work/first.log" || fail "the app did not say that it waits for the JACK server"
  ! grep -q 'went away' "$work/first.log" || fail "the app said that a server it never had went away"
  quit_app
  saved_setup || fail "the saved JACK setup is gone from the settings: $(grep -A2 audioSetup "$settings")"
fi

# Started 3 s before the server, with a peer that joins the server with it.
launch_app app.log
sleep 3
start_jackd
server_up=$(now_ms)
"$peer" --name velo_peer --app JUCEJack --connect >"$work/peer.txt" 2>&1 &
pids+=($!)
wanted='JUCEJack:in_1 with system:capture_1
JUCEJack:in_1 with velo_peer:out
JUCEJack:in_2 with system:capture_2
JUCEJack:out_1 with system:playback_1
JUCEJack:out_1 with velo_peer:in
JUCEJack:out_2 with system:playback_2'
graph=
for _ in $(seq 100); do
  graph=$(graph_of JUCEJack)
  [ "$graph" = "$wanted" ] && break
  sleep 0.05
done
back=$(($(now_ms) - server_up))
echo "--- the app's connections, $back ms after the server"
echo "$graph"
[ "$graph" = "$wanted" ] || fail "the app's client is not as its saved setup wants it"
# The app looks once a second: it was there within 0.3 s beside a load on
# every core, 1.2 s at worst alone; 0.8 s of margin and more.
[ "$back" -le 2000 ] || fail "the app was there only $back ms after the server"
wait_peer_event "$work/peer.txt" signal 1 10 || fail "the peer hears nothing through the app"
! grep -q 'went away' "$work/app.log" || fail "the app said that a server it never had went away"
if [ "$mode" = plain ]; then
  quit_app
  echo "passed"
  exit 0
fi

# A 30 s outage: every try to reach the server makes the library say its
# lines again; the log keeps each once.
for _ in $(seq 50); do grep -q 'plays again' "$work/app.log" && break; sleep 0.1; done
played=$(grep -c 'plays again' "$work/app.log")
from=$(($(wc -l <"$work/app.log") + 1))
kill -TERM "$jackd_pid"
wait "$jackd_pid" 2>/dev/null
sleep 30
start_jackd
for _ in $(seq 100); do
  [ "$(grep -c 'plays again' "$work/app.log")" -gt "$played" ] && break
  sleep 0.1
done
[ "$(grep -c 'plays again' "$work/app.log")" -gt "$played" ] || fail "the app did not play again after the outage"
outage=$(tail -n +"$from" "$work/app.log")
echo "--- the app's log through the outage"
echo "$outage"
repeated=$(echo "$outage" | grep -v -e '^Audio: ' -e '^MIDI: ' | sort | uniq -d)
[ -z "$repeated" ] || fail "the log holds these lines more than once: $repeated"
echo "$outage" | grep -q '^JACK: ' || fail "none of the JACK library's lines is in the app's log"
quit_app
echo "passed"
