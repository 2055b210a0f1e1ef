#!/usr/bin/env bash
# The app as a user first sees it: started from the build with the build's
# factory folder, under Xvfb with Mesa's OpenGL, on a JACK server of the
# test's own. The full editor must open (not the missing-data panel): a big
# window whose faceplate is drawn from the factory art and whose windscreen
# shows a moving scene; the windscreen's own menu switches it to the software
# landscape. A screenshot is left in the build folder for a person to look at.
# With "noglx", the X server has no GLX (as a remote display, a virtual
# machine or a thin client may have): the app must live on with the faceplate
# drawn and the software landscape moving in the windscreen, and gpu.log must
# say why.
# Every process started here is stopped by its pid.
# usage: editor_opens.sh <app> <screenshot.png> [noglx]
set -uo pipefail
app=$1
shot=$2
mode=${3:-gl}

. "$(dirname "$0")/running_lib.sh"
need xvfb-run xdotool import convert jackd jack_lsp
[ "$mode" = noglx ] && xvfb_args="-extension GLX"
in_xvfb 1920x1200 "$0" "$@"
begin_run velo_editor
start_jackd

start_app app.log
window=$(main_window)
# Let the scene build its GL objects and run for a while.
sleep 4
kill -0 "$app_pid" 2>/dev/null || fail "the app ended after opening its window"

eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window ${WIDTH}x${HEIGHT}"
[ "$WIDTH" -gt 900 ] && [ "$HEIGHT" -gt 500 ] || fail "a ${WIDTH}x${HEIGHT} window is the missing-data panel, not the editor"

import -window "$window" "$work/a.png" || fail "no screenshot"
sleep 1
import -window "$window" "$work/b.png" || fail "no second screenshot"
cp "$work/a.png" "$shot"
echo "screenshot: $shot"

# The face is fitted into the window and centred; the windscreen is its top
# 418 of 941 units.
read -r left top face_w face_h <<<"$(awk -v w="$WIDTH" -v h="$HEIGHT" 'BEGIN {
  s = (941 * w / 1672 <= h + 1) ? w / 1672 : h / 941
  fw = int(1672 * s); fh = int(941 * s)
  printf "%d %d %d %d", (w - fw) / 2, (h - fh) / 2, fw, fh }')"
glass_h=$((face_h * 418 / 941))
plate_y=$((top + glass_h))
plate_h=$((face_h - glass_h))
stat() {  # stat <image> <geometry>: unique colours and the standard deviation (0..1)
  convert "$1" -crop "$2" +repage -format '%k %[fx:standard_deviation]' info:
}
read -r plate_colours plate_sd <<<"$(stat "$work/a.png" "${face_w}x${plate_h}+${left}+${plate_y}")"
read -r glass_colours glass_sd <<<"$(stat "$work/a.png" "${face_w}x${glass_h}+${left}+${top}")"
echo "faceplate: $plate_colours colours, deviation $plate_sd; windscreen: $glass_colours colours, deviation $glass_sd"
[ "$plate_colours" -gt 500 ] || fail "the faceplate is nearly one colour ($plate_colours colours)"
awk "BEGIN { exit !($plate_sd > 0.03) }" || fail "the faceplate is blank (deviation $plate_sd)"
[ "$glass_colours" -gt 50 ] || fail "the windscreen is nearly one colour ($glass_colours colours)"
# The scene moves: the windscreen differs between the two screenshots.
for f in a b; do convert "$work/$f.png" -crop "${face_w}x${glass_h}+${left}+${top}" +repage "$work/glass-$f.png"; done
changed=$(compare -metric AE "$work/glass-a.png" "$work/glass-b.png" null: 2>&1 | awk '{print int($1)}')
echo "windscreen pixels changed in a second: $changed"
[ "${changed:-0}" -gt 100 ] || fail "the windscreen did not move"
gpu_log="$XDG_CONFIG_HOME/Quillfen/Amps/Sorrelby Amp/gpu.log"
if [ "$mode" = noglx ]; then
  sleep 3
  kill -0 "$app_pid" 2>/dev/null || fail "the app ended on a display without GLX"
  grep -q 'Sorrelby Amp  Standalone  |  GL: no context  |  .*: this display has no GLX' "$gpu_log" 2>/dev/null ||
    fail "gpu.log does not say that the display has no GLX: $(cat "$gpu_log" 2>/dev/null)"
  echo "gpu.log: $(cat "$gpu_log")"
  quit_app
  echo "passed"
  exit 0
fi

# The windscreen's popup menu: its WINDOW section starts with "Full screen",
# then the landscapes; the third item down is "1993 (CPU)".
xdotool mousemove --window "$window" $((WIDTH / 2)) $((top + glass_h / 2)) click 3
sleep 0.8
xdotool key Down Down Down Return
sleep 1.5
settings_file="$XDG_CONFIG_HOME/Quillfen/Amps/Sorrelby Amp/settings.json"
grep -q '"landscape": *"1993"' "$settings_file" 2>/dev/null ||
  fail "choosing \"1993 (CPU)\" in the windscreen's menu stored no landscape: $(cat "$settings_file" 2>/dev/null)"
import -window "$window" "$work/c.png" || fail "no screenshot after the menu"
cp "$work/c.png" "${shot%.png}-1993.png"
read -r cpu_colours cpu_sd <<<"$(stat "$work/c.png" "${face_w}x${glass_h}+${left}+${top}")"
echo "software windscreen: $cpu_colours colours, deviation $cpu_sd"
[ "$cpu_colours" -gt 20 ] || fail "the software landscape is nearly one colour"

[ -f "$gpu_log" ] && echo "gpu.log: $(cat "$gpu_log")"

kill -TERM "$app_pid"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the app did not quit"
echo "passed"
