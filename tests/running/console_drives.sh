#!/usr/bin/env bash
# The faceplate as a user drives it: the real app under Xvfb on a JACK server
# of the test's own. The mouse turns the gain knob up, a key picks the second
# gear's channel, a right click opens the settings menu and Escape closes it,
# three clicks on DELAY 300 ms apart tap about 200 BPM; then the app quits and the state it saved
# must hold each change. Every process started here is stopped by its pid.
# usage: console_drives.sh <app>
set -uo pipefail
app=$1

. "$(dirname "$0")/running_lib.sh"
need xvfb-run xdotool jackd jack_lsp python3
in_xvfb 1920x1200 "$0" "$@"
begin_run velo_console
start_jackd

start_app app.log
window=$(main_window)
sleep 3
kill -0 "$app_pid" 2>/dev/null || fail "the app ended after opening its window"

# The editor opens at 1024 x 576 at the bottom of the window's content, inside
# the window's 4-pixel border; the face (1672 x 941 units) fills it.
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" -gt 900 ] || fail "a ${WIDTH}-wide window is the missing-data panel, not the editor"
border=4
editor_w=$((WIDTH - 2 * border))
editor_h=$((editor_w * 941 / 1672))
editor_x=$((X + border))
editor_y=$((Y + HEIGHT - border - editor_h))
at() {  # at <design x> <design y>: screen coordinates
  awk -v x="$1" -v y="$2" -v ex="$editor_x" -v ey="$editor_y" -v w="$editor_w" \
    'BEGIN { s = w / 1672; printf "%d %d", ex + x * s, ey + y * s }'
}
xdotool windowactivate --sync "$window" 2>/dev/null || true

# A plain click on the face gives it the keyboard; "2" picks the second gear.
read -r fx fy <<<"$(at 1300 480)"
xdotool mousemove "$fx" "$fy" click 1 sleep 0.3 key 2
sleep 0.5

# Then the gain knob (its centre in the face's layout) dragged far up, to the
# top of its range (a channel keeps its own gain, so the channel comes first).
read -r kx ky <<<"$(at 732.7 624.5)"
xdotool mousemove "$kx" "$ky" sleep 0.2 mousedown 1
for step in $(seq 1 30); do xdotool mousemove "$kx" $((ky - step * 12)) sleep 0.02; done
xdotool mouseup 1
sleep 0.5

# The settings menu opens on a right click away from every control and closes on Escape.
windows_before=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l)
xdotool mousemove "$fx" "$fy" click 3
sleep 0.8
windows_open=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l)
[ "$windows_open" -gt "$windows_before" ] || fail "no menu opened on a right click ($windows_before windows, then $windows_open)"
xdotool key Escape
sleep 0.8
windows_after=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l)
[ "$windows_after" -eq "$windows_before" ] || fail "Escape left the menu open"

# Three taps 300 ms apart on the DELAY legend (the row's left word).
read -r dx dy <<<"$(at 349 835)"
xdotool mousemove "$dx" "$dy"
xdotool click --repeat 3 --delay 300 1
sleep 2.5

kill -TERM "$app_pid"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the app did not quit"

[ -f "$settings" ] || fail "no settings file at $settings"
# The saved state: the framework's base64 of the processor's XML blob.
python3 - "$settings" >"$work/values.txt" <<'EOF' || fail "the saved state could not be read"
import re, sys, struct, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
text = next(v.get("val") for v in root.iter("VALUE") if v.get("name") == "filterState")
size, _, chars = text.partition(".")
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = 0
for i, c in enumerate(chars):
    bits |= table.index(c) << (6 * i)
data = (bits & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")
magic, length = struct.unpack("<II", data[:8])
assert magic == 0x21324356, hex(magic)
text = data[8:8 + length].rstrip(b"\0").decode("utf-8")
# The live state's parameters (property names with colons keep a strict XML
# parser out, so the elements are matched as text).
start = text.find("<Live")
live = text[start:text.find("</Live>", start)] if start >= 0 else text
for m in re.finditer(r'<PARAM id="([^"]*)" value="([^"]*)"', live):
    print(m.group(1), m.group(2))
EOF
value() { awk -v id="$1" '$1 == id { print $2; exit }' "$work/values.txt"; }
gain=$(value preamp_gain)
channel=$(value rover_channel)
bpm=$(value delay_bpm)
echo "saved: preamp_gain=$gain rover_channel=$channel delay_bpm=$bpm"
[ -n "$gain" ] && [ -n "$channel" ] && [ -n "$bpm" ] || fail "the saved state lacks the parameters"
awk -v g="$gain" 'BEGIN { exit !(g > 9.9) }' || fail "the drag did not turn the gain up (preamp_gain $gain)"
awk -v c="$channel" 'BEGIN { exit !(c >= 2 && c <= 3) }' || fail "the key did not pick the second gear (channel $channel)"
# The intervals are xdotool's, roughly 300 ms; the default is 120.
awk -v b="$bpm" 'BEGIN { exit !(b >= 160 && b <= 240) }' || fail "the taps did not set about 200 BPM (delay_bpm $bpm)"
echo "passed"
