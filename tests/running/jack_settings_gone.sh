#!/usr/bin/env bash
# The app with its window on a JACK server of the test's own that goes away
# (stopped as a patchbay stops it, or killed, by turns) while the title
# bar's Options menu is open, "Audio/MIDI Settings..." chosen at once: the
# dialog opens and scans the server while the app's client of the server
# gone is still open. Round after round the app lives on, and once a server
# is there again it is back as JUCEJack alone; through the rounds its
# threads, open files and memory stay within a small bound of the first
# round's (nothing of the clients of the servers gone piles up).
# usage: jack_settings_gone.sh <app> [rounds]
set -uo pipefail
app=$1
rounds=${2:-10}

. "$(dirname "$0")/running_lib.sh"
need jackd jack_lsp xvfb-run xdotool
in_xvfb 1920x1200 "$0" "$@"
begin_run velo_settings_gone
start_jackd
unmuted_input "$settings" system
start_app app.log
window=$(main_window)

files() { ls "/proc/$app_pid/fd" 2>/dev/null | wc -l; }
resident_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status"; }

# The Options button in the title bar opens its menu as it is pressed; the
# menu is the window that shows and stays. A menu of an app without the
# focus closes at once: the main window takes the focus first.
open_options() {
  local attempt before menu
  for attempt in 1 2 3; do
    xdotool windowfocus --sync "$window" 2>/dev/null
    before=$(visible)
    xdotool mousemove --window "$window" 38 13 click 1
    menu=
    for _ in $(seq 50); do
      menu=$(comm -13 <(echo "$before") <(visible) | tail -1)
      [ -n "$menu" ] && break
      sleep 0.1
    done
    # A menu takes keys once it has laid itself out.
    sleep 1
    [ -n "$menu" ] && visible | grep -qx "$menu" && return 0
    echo "(attempt $attempt: no Options menu stayed open)"
  done
  return 1
}

for round in $(seq "$rounds"); do
  signal=TERM
  [ $((round % 2)) -eq 0 ] && signal=KILL
  open_options || fail "round $round: the Options menu did not open"
  kill -"$signal" "$jackd_pid"
  xdotool key Down Return
  wait "$jackd_pid" 2>/dev/null
  dialog=
  for _ in $(seq 100); do
    dialog=$(shown "Audio/MIDI Settings")
    [ -n "$dialog" ] && break
    kill -0 "$app_pid" 2>/dev/null || fail "round $round ($signal): the app ended as the settings opened"
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "round $round ($signal): the settings did not open"
  for _ in $(seq 30); do grep -q 'Audio: The JACK server went away' "$work/app.log" && break; sleep 0.1; done
  sleep 1.5  # a retry or two with no server
  kill -0 "$app_pid" 2>/dev/null || fail "round $round ($signal): the app ended with the server gone"
  grep -q 'Audio: The JACK server went away' "$work/app.log" || fail "round $round: the app did not say that the server went away"
  # Closed as the player closes it: Escape, its window active.
  for _ in $(seq 50); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ] && break
    xdotool windowfocus "$dialog" 2>/dev/null
    sleep 0.1
  done
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ] || fail "round $round: the settings are not active"
  xdotool key Escape
  for _ in $(seq 50); do [ -z "$(shown "Audio/MIDI Settings")" ] && break; sleep 0.1; done
  [ -z "$(shown "Audio/MIDI Settings")" ] || fail "round $round: Escape left the settings open"

  start_jackd
  back=
  for _ in $(seq 100); do
    jack_lsp 2>/dev/null | grep -q '^JUCEJack:in_1$' && { back=1; break; }
    sleep 0.1
  done
  [ -n "$back" ] || fail "round $round ($signal): the app did not come back on the new server"
  sleep 0.5
  [ "$(app_clients)" = "JUCEJack" ] || fail "round $round: the app's clients on the server: $(app_clients | tr '\n' ' ')"
  echo "round $round ($signal): back as $(app_clients); $(threads) threads, $(files) open files, $(resident_kb) kB resident"
  if [ "$round" -eq 1 ]; then
    first_threads=$(threads)
    first_files=$(files)
    first_kb=$(resident_kb)
  fi
done
# Here 100 rounds left the threads and the open files as they were after the
# first round, and the memory 6.7 MB over it (flat from the 40th round on).
[ "$(threads)" -le $((first_threads + 2)) ] || fail "the app went from $first_threads threads to $(threads)"
[ "$(files)" -le $((first_files + 4)) ] || fail "the app went from $first_files open files to $(files)"
[ "$(resident_kb)" -le $((first_kb + 16384)) ] || fail "the app went from $first_kb kB resident to $(resident_kb)"
quit_app
echo "passed"
