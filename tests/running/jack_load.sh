#!/usr/bin/env bash
# The app windowless on a JACK server of the test's own (256-sample period)
# while every core runs a busy loop: the server must not find the app's
# client unfinished at a cycle's end more often than a control run has
# xruns with a client that does nothing. The control is the probe alone on
# the same loaded server; then the app runs, with the probe beside it, for
# as long. A client of the app's whose thread the server wakes and does not
# see finish in time (held off the processor, or stuck waiting) shows as
# cycles it did not finish. Prints the xruns of both runs, the server's "not
# finished" lines per client and how the app's threads are scheduled.
# Skips when the control had more than a few xruns (the machine cannot keep
# any client in time now). Takes about 2 x seconds + 10 s, so it is not
# part of the ordinary test run (configure with -DVELO_LOAD_TESTS=ON).
# usage: jack_load.sh <app> <jack_probe> [seconds]
set -uo pipefail
app=$1
probe=$2
seconds=${3:-10}

. "$(dirname "$0")/running_lib.sh"
need jackd jack_lsp
begin_run velo_load
start_jackd

for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  pids+=($!)
done

# The server's log from line $1 on, "not finished" lines counted by client.
unfinished() {
  tail -n +"$1" "$work/jackd.log" | grep -o 'client = .* was not finished' |
    sed 's/^client = //; s/ was not finished$//' | sort | uniq -c
}

from=$(($(wc -l <"$work/jackd.log") + 1))
"$probe" --app system --seconds "$seconds" --control >"$work/control.txt" 2>&1
control=$(grep -o 'control_xruns=[0-9]*' "$work/control.txt" | cut -d= -f2)
[ -n "$control" ] || fail "the control probe did not run"
echo "control: xruns=$control"
unfinished "$from"

# No display at all: a display name that cannot exist.
DISPLAY=unix:65535 start_app app.log
from=$(($(wc -l <"$work/jackd.log") + 1))
"$probe" --app system --seconds "$seconds" --control >"$work/with_app.txt" 2>&1
with_app=$(grep -o 'control_xruns=[0-9]*' "$work/with_app.txt" | cut -d= -f2)
[ -n "$with_app" ] || fail "the probe beside the app did not run"
echo "app: xruns=$with_app"
unfinished "$from" | tee "$work/app_unfinished.txt"
echo "the app's threads (class, real-time priority):"
ps -L -o cls=,rtprio=,comm= -p "$app_pid" | sed 's/^ *//' >"$work/threads.txt"
sort "$work/threads.txt" | uniq -c
quit_app

# A loaded machine misses a cycle now and then whatever runs; a client that
# misses many is the app's fault.
slack=5
[ "$control" -le "$slack" ] || skip "the control alone had $control xruns: the machine is too loaded for this test now"
missed=$(awk '$2 != "velo_probe" { n += $1 } END { print n + 0 }' "$work/app_unfinished.txt")
[ "$missed" -le $((control + slack)) ] ||
  fail "the server found the app's clients unfinished in $missed cycles where the control had $control xruns"
if grep -q 'starting in realtime mode' "$work/jackd.log"; then
  [ "$(grep -c '^FF\|^RR' "$work/threads.txt")" -eq 1 ] ||
    fail "the app has not exactly one real-time thread (its one JACK client's) on a real-time server"
fi
echo "passed"
