#!/usr/bin/env bash
# The app without a window on a JACK server of the test's own that stops
# answering (stopped by a signal) under it: the app still quits at the
# system's request, promptly, with status 0 and its state saved, leaving its
# client to the server; and with a server that goes on after a freeze, short
# or past the time in which the app says the server does not answer, the app
# plays again under its own name, its threads as they were.
# usage: jack_frozen.sh <app> <jack_probe>
set -uo pipefail
app=$1
probe=$2

. "$(dirname "$0")/running_lib.sh"
need jackd jack_lsp
begin_run velo_frozen
start_jackd
unmuted_input "$settings"
export DISPLAY=unix:65535

# A freeze of 3 s, and the app plays again once the server goes on.
start_app app.log
kill -STOP "$jackd_pid"
sleep 3
kill -CONT "$jackd_pid"
kill -0 "$app_pid" 2>/dev/null || fail "the app ended while the server was stopped"
for _ in $(seq 100); do grep -q 'plays again' "$work/app.log" && break; sleep 0.1; done
grep -q 'Audio: JACK "system" plays again' "$work/app.log" || fail "the app did not come back when the server went on"
"$probe" --app JUCEJack --seconds 4 --latency "$(latency_of app.log)" | tee "$work/probe.txt"
grep -qx 'silent=0' "$work/probe.txt" || fail "the app plays nothing after the server went on"

# A freeze past the 8 s in which a call to the server is said not to answer:
# the log says so once, the app's threads stay as they were (a thread made
# for the calls held would wait on the JACK library's lock of client opens
# and closes), and once the server goes on the app comes back under its own
# name, with no other client of its own on the server at any moment.
before=$(threads)
most=$before
kill -STOP "$jackd_pid"
for _ in $(seq 24); do
  sleep 0.5
  now=$(threads); [ "$now" -gt "$most" ] && most=$now
done
kill -CONT "$jackd_pid"
said=$(grep -c 'The JACK server does not answer' "$work/app.log")
seen=""
for _ in $(seq 100); do
  seen+=$(app_clients)$'\n'
  now=$(threads); [ "$now" -gt "$most" ] && most=$now
  [ "$(grep -c 'plays again' "$work/app.log")" -ge 2 ] && break
  sleep 0.1
done
[ "$(grep -c 'plays again' "$work/app.log")" -ge 2 ] || fail "the app did not come back after a long freeze"
for _ in $(seq 10); do seen+=$(app_clients)$'\n'; sleep 0.2; done
others=$(printf '%s\n' "$seen" | grep -v '^$' | sort -u | grep -vx JUCEJack || true)
[ -z "$others" ] || fail "other clients of the app's on the server after a long freeze: $others"
[ "$most" -le $((before + 1)) ] || fail "the app went from $before threads to $most through a long freeze"
[ "$said" -eq 1 ] || fail "the log said $said times that the JACK server does not answer, not once"
"$probe" --app JUCEJack --seconds 4 --latency "$(latency_of app.log)" | tee "$work/probe.txt"
grep -qx 'silent=0' "$work/probe.txt" || fail "the app plays nothing after a long freeze"

# A freeze (the app says the server stopped calling it), then a kill and no
# server after it: within 2.5 s of the kill the log says that the server went
# away, as of a server killed while it ran (it took 1.1 s at most here, the
# app's look being once a second); a server started after it has the app
# back.
count() { grep -c "$1" "$work/app.log"; }
stalls=$(count 'Audio: The JACK server stopped calling the app')
gone=$(count 'Audio: The JACK server went away')
plays=$(count 'plays again')
kill -STOP "$jackd_pid"
for _ in $(seq 50); do [ "$(count 'Audio: The JACK server stopped calling the app')" -gt "$stalls" ] && break; sleep 0.1; done
[ "$(count 'Audio: The JACK server stopped calling the app')" -gt "$stalls" ] || fail "the app did not say that the stopped server no longer calls it"
kill -KILL "$jackd_pid"
wait "$jackd_pid" 2>/dev/null
for _ in $(seq 25); do [ "$(count 'Audio: The JACK server went away')" -gt "$gone" ] && break; sleep 0.1; done
[ "$(count 'Audio: The JACK server went away')" -gt "$gone" ] || fail "2.5 s after the stopped server was killed the log does not say that it went away"
start_jackd
for _ in $(seq 100); do [ "$(count 'plays again')" -gt "$plays" ] && break; sleep 0.1; done
[ "$(count 'plays again')" -gt "$plays" ] || fail "the app did not come back on the server after the one killed"

# A quit while the server is stopped ends within 5 s, and saves (it took
# some 0.1 s beside a load on every core: the rest is margin).
kill -STOP "$jackd_pid"
sleep 1
rm -f "$settings"
kill -TERM "$app_pid"
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && { kill -CONT "$jackd_pid"; fail "the app did not quit within 5 s of the request"; }
wait "$app_pid"
rc=$?
kill -CONT "$jackd_pid"
[ $rc -eq 0 ] || fail "the app quit with status $rc"
grep -q 'name="filterState"' "$settings" || fail "the app's state was not saved"
echo "passed"
