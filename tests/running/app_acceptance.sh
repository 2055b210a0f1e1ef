#!/usr/bin/env bash
# The app as a user meets it: a JACK server of the test's own (dummy back-end,
# a server name nobody else uses), the app under Xvfb, a JACK client of the
# test's own playing plucked strings into the app and recording it.
#   run 1: unmute the input in the device dialog (mouse and keys), play 20 s,
#          check processed output, delay = latency + period, no xrun; quit
#          through the system's quit request; check the settings file.
#   run 2: start again, play without touching anything: the settings were
#          read back when the input is still unmuted and the device the same.
# Every process started here is stopped by its pid, also on failure.
# usage: app_acceptance.sh <app> <jack_probe> [audio <rig_onset>]
#   without "audio" the probe plays nothing: start, ports, dialog, quit, the
#   settings written and read back (the window moved in run 1 comes back
#   where it was left in run 2).
# The expected delay of a note is the latency the app reports, plus the JACK
# period, plus the rig's own onset: rig_onset renders the same processor
# offline and prints how far past its latency the same note stands out.
# A run with an xrun is void (JACK plays silence for a client that missed its
# cycle, which moves onsets and levels too) and is played again, at most three
# times in all: on a loaded machine the scheduler can make any client miss a
# cycle; an app that is too slow misses them in every run. When all three had xruns,
# 20 s with no app in the loop tell whether the machine itself keeps JACK's
# cycles: if it does not, the test is skipped (failed under CI=true), since
# no run could show the app in time; if it does, the app failed.
set -uo pipefail
app=$1
probe=$2
audio=${3:-}
rig_onset=${4:-}

. "$(dirname "$0")/running_lib.sh"
need jackd jack_lsp xvfb-run xdotool
in_xvfb 1280x1024 "$0" "$@"
begin_run velo_test
start_jackd

# ---- run 1 -------------------------------------------------------------
start_app app1.log
window=$(xdotool search --sync --onlyvisible --name "Quillfen Sorrelby Amp" | head -1)
[ -n "$window" ] || fail "no main window"
eval "$(xdotool getwindowgeometry --shell "$window")"
# The app keeps the place it hears of from the server; a busy message thread
# (the editor's first frames) hears of it late, so the window is moved first
# and the server's answer waited for: the dialog steps below give the app
# seconds more to take it in before it quits.
xdotool windowmove "$window" 100 120
for _ in $(seq 50); do
  xdotool getwindowgeometry "$window" 2>/dev/null | grep -q "Position: 100,120" && break
  sleep 0.1
done
sleep 1
# The muted-input bar's "Settings..." button: top right of the content, below
# the title bar.
dialog=
for _ in 1 2 3; do  # a click that lands while the window is still laying out is lost
  xdotool mousemove --window "$window" $((WIDTH - 42)) 42 click 1
  for _ in $(seq 20); do
    dialog=$(xdotool search --onlyvisible --name "Audio/MIDI Settings" 2>/dev/null | head -1)
    [ -n "$dialog" ] && break 2
    sleep 0.1
  done
done
[ -n "$dialog" ] || fail "the device dialog did not open"
sleep 3  # its controls are laid out after the window shows, late on a loaded machine
xdotool mousemove --window "$dialog" 200 24 click 1
sleep 0.3
xdotool key Escape 2>/dev/null
sleep 0.5


play() {  # play <seconds> <log> <failure text>: the probe, again after an xrun
  local latency rc
  latency=$(latency_of "$2")
  echo "latency reported: $latency, the rig's own onset: $onset"
  for attempt in 1 2 3; do
    "$probe" --app JUCEJack --seconds "$1" --latency "$latency" --onset "$onset" \
      --save "${VELO_PROBE_SAVE:-}" | tee "$work/probe.txt"
    rc=${PIPESTATUS[0]}
    [ "$rc" -eq 3 ] || break
    echo "attempt $attempt: JACK reported an xrun, the run is void; playing again"
  done
  if [ "$rc" -eq 3 ]; then
    # Every attempt had xruns: does the machine keep a client that
    # does nothing in time? If not, it cannot run a real-time test now, and
    # the xruns say nothing about the app.
    "$probe" --app system --seconds 20 --control | tee "$work/control.txt"
    if [ "${PIPESTATUS[0]}" -eq 3 ]; then
      skip "the machine missed JACK cycles with no app in the loop ($(grep -o 'control_xruns=[0-9]*' "$work/control.txt")): too loaded for a real-time test now"
    fi
  fi
  [ "$rc" -eq 0 ] || fail "$3"
}
if [ "$audio" = "audio" ]; then
  [ -x "$rig_onset" ] || fail "no rig_onset program given"
  "$rig_onset" 48000 256 | tee "$work/rig_onset.txt"
  onset=$(grep -o 'rig_onset=-\?[0-9]*' "$work/rig_onset.txt" | cut -d= -f2)
  [ -n "$onset" ] || fail "the rig did not render offline"
  play 20 app1.log "run 1: the output is not the processed signal as expected"
fi

quit_app
[ -f "$settings" ] || fail "no settings file at $settings"
grep -q 'name="filterState"' "$settings" || fail "no processor state in the settings file"
grep -q 'name="shouldMuteInput" val="0"' "$settings" || fail "the unmuted input was not saved"
grep -q 'name="inputOf system" val="1"' "$settings" || fail "the input choice was not saved"
grep -q 'name="windowX" val="100"' "$settings" || fail "the window position was not saved"
cp "$settings" "$work/settings-after-run1.xml"

# ---- run 2 -------------------------------------------------------------
start_app app2.log
window=$(xdotool search --sync --onlyvisible --name "Quillfen Sorrelby Amp" | head -1)
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$X" -eq 100 ] && [ "$Y" -eq 120 ] || fail "run 2 put the window at $X,$Y, not where run 1 left it"
if [ "$audio" = "audio" ]; then
  play 6 app2.log "run 2: the saved settings were not read back (input muted or device changed)"
fi
quit_app
# Run 2 saved what it had read: had it not read the file, its defaults would
# stand here (a muted input).
grep -q 'name="shouldMuteInput" val="0"' "$settings" || fail "run 2 did not read the unmuted input back"
grep -q 'name="inputOf system" val="1"' "$settings" || fail "run 2 lost the input choice"
grep -q 'name="filterState"' "$settings" || fail "run 2 saved no processor state"
echo "passed"
