#!/usr/bin/env bash
# The faceplate in the running app, as a user plays it: the real app under
# Xvfb with the build's factory folder (so the full editor opens) on a JACK
# server of the test's own, pressed with the mouse and keys through xdotool,
# or played from a MIDI client of the test's own. Each case ends with the
# app's quit and is checked in the processor state the app saved.
#   gain      drag the drive knob up: the drive parameter moves by the drag
#   channel   keys 3 then T: the lever's third gear, then the pair's other side
#   settings  the settings menu opens on a right click and Escape dismisses
#             it; opened again, its last-but-one item (the gate's "On") is
#             chosen from the keyboard; the keys reach the face again after it
#   tempo     four clicks on the DELAY legend, 750 ms apart: 80 BPM
#   midi      program change 3, then controllers 23 and 21 into the app's
#             JACK MIDI port: channel 3, the drive and the high-pass switch
#   keys-menu, keys-settings, keys-save, keys-load, keys-titlebar, keys-bar
#             under a window manager: the title bar's Options menu closed
#             with Escape, or its "Audio/MIDI Settings...", "Save current
#             state..." or "Load a saved state..." chosen and its window
#             closed with Escape, or a press on the title bar itself, or the
#             input-muted bar's "Settings..." pressed and its window closed
#             with Escape; the main window active again, key 2 (typed as a
#             user types, to whatever has the focus) reaches the face:
#             channel 2
#   fullscreen  F11: the editor (its GL surface) fills the screen's width and
#             the rest of its height below the input-muted bar; F11 again:
#             the window and the editor as they were
#   boxes-preset, boxes-state  and the same under a window manager
#             (boxes-preset-wm, boxes-state-wm): the keys typed with no click
#             go to the box a window opens for a name. The PRESET legend's
#             "Save as...": a name typed and Return, the preset is saved
#             under it; "Rename...": renamed to the name typed; "Save as..."
#             with the name shown taken away: "Not saved" says why, and no
#             preset is saved. The Options menu's "Save current state...": a
#             file name typed and Return, the state is in that file
#   bare-save-as, bare-rename, bare-load, bare-preset
#             with no window manager, which would hand the focus back to the
#             main window as a window of the app's closes: the PRESET
#             legend's "Save as..." with a name typed and Return,
#             "Rename..." closed with Escape, the Options menu's "Load a
#             saved state..." closed with Escape, or a saved preset chosen
#             from the PRESET menu; key 2, with no click, reaches the face:
#             channel 2
#   bare-elsewhere  with no window manager: another program's window
#             (xmessage) takes the focus as "Save as..." is chosen; the
#             focus stays there while the prompt opens, tries to hand its
#             box the keys and closes
#   late-elsewhere-wm  under a window manager: "Save as..." is chosen while
#             the app is held (stopped), and the other program's window is
#             made active meanwhile; the app makes the prompt, and the
#             window manager maps it, once the focus is there, where it
#             stays; a click into the prompt then gives its box the keys: a
#             name typed and Return save the preset under it
# Places come from face_points (the app's own editor at the size the app's
# editor has on screen), expected values from the app's own parameters.
# usage: console_in_app.sh <app> <face_points> <saved_state> <midi_send> <case>
set -uo pipefail
app=$1
points=$2
saved_state=$3
midi_send=$4
case=$5

. "$(dirname "$0")/running_lib.sh"
need jackd jack_lsp xvfb-run xdotool xwininfo
case $case in *-elsewhere*) need xmessage ;; esac
in_xvfb 1920x1200 "$0" "$@"
begin_run velo_console
case $case in keys-* | *-wm) start_wm ;; esac
start_jackd
start_app app.log
window=$(main_window)

# The editor on screen: the window's one child (the editor's GL surface),
# "<w>x<h>+<x>+<y>" inside the window.
editor=
for _ in $(seq 100); do
  editor=$(xwininfo -tree -id "$window" | awk '/^ +0x/ { print $(NF-1); exit }')
  [ -n "$editor" ] && break
  sleep 0.1
done
[ -n "$editor" ] || fail "the app shows no full editor (no GL surface in its window)"
IFS='x+' read -r ew eh ex ey <<<"$editor"
echo "editor ${ew}x${eh} at $ex,$ey in the window"

# The editor's places, by the app's own code, in folders apart from the app's.
mkdir -p "$work/points"
XDG_CONFIG_HOME=$work/points HOME=$work/points "$points" "$ew" "$eh" --drag 84 --cc23 100 \
  preamp_gain rover_channel gate_on delay_bpm cab_hpf_on >"$work/points.txt" 2>"$work/points.log" ||
  fail "face_points found no places"
cat "$work/points.txt"
at() {  # at <name>: the place's window coordinates
  awk -v n="$1" -v x="$ex" -v y="$ey" '$1 == n { print $2 + x, $3 + y }' "$work/points.txt"
}
value() {  # value <key> [id]: a figure face_points printed
  awk -v k="$1" -v i="${2:-}" '$1 == k && (i == "" || $2 == i) { print $NF }' "$work/points.txt"
}
saved() {  # saved <id>: the parameter's value in the state the app saved
  "$saved_state" "$settings" "$1" | cut -d= -f2
}
near() {  # near <a> <b> <tolerance>
  awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(a != "" && d <= t) }'
}
open_menu() {  # open_menu <x> <y>: right click there; sets $menu to the menu's window
  local attempt
  for attempt in 1 2 3; do
    open_menu_once "$1" "$2" && return 0
    echo "(attempt $attempt: the menu's window ${menu:-none} went away by itself; opening it again)"
    # A menu of an app without the focus closes at once: the main window
    # takes the focus (back) before the next right click.
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool mousemove --window "$window" "$px" "$py" click 1
    sleep 0.5
  done
  fail "no menu stayed open after three right clicks on the faceplate"
}
# The mouse button that opens a menu (the faceplate's right click; the
# PRESET legend's is the left).
menu_button=3
open_menu_once() {
  local before seen=
  before=$(visible)
  xdotool mousemove --window "$window" "$1" "$2" click "$menu_button"
  menu=
  # On a loaded machine a window can show for a moment before the menu's
  # own: the menu is a new window still there a while later.
  for _ in $(seq 40); do
    menu=$(comm -13 <(echo "$before") <(visible) | tail -1)
    if [ -n "$menu" ] && [ "$menu" = "$seen" ]; then break; fi
    seen=$menu
    sleep 0.3
  done
  if [ -z "$menu" ] || [ "$menu" != "$seen" ]; then
    echo "no menu stayed open after a right click on the faceplate"
    return 1
  fi
  # The keys are sent to the menu's own window, and the focus stays where it
  # is: moving it to the menu passes through a moment with no window of the
  # app focused, and the framework closes a menu then (as for a switch to
  # another app), which a loaded machine made happen.
  # A menu takes keys once it has laid itself out; on a loaded machine that
  # is a while after its window shows.
  sleep 1
  visible | grep -qx "$menu"
}
menu_gone() {  # waits until the menu's window is gone
  for _ in $(seq 50); do visible | grep -qx "$menu" || return 0; sleep 0.1; done
  return 1
}
focused() {  # focused <window>: waits up to 5 s until it has the keyboard focus
  for _ in $(seq 50); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
window_named() {  # window_named <title>: waits up to 10 s for it; sets $dialog
  dialog=
  for _ in $(seq 100); do
    dialog=$(shown "$1")
    [ -n "$dialog" ] && return 0
    sleep 0.1
  done
  return 1
}
type_into() {  # type_into <title> <text>: the keys typed, with no click, into that new window; then Return
  window_named "$1" || fail "no \"$1\" window"
  # The box must have the keys without a click: the window has the focus,
  # and the keys go where the focus is.
  focused "$dialog" || fail "\"$1\" is not active (the focus is on $(xdotool getwindowfocus))"
  # A window takes keys once it has laid itself out.
  sleep 1
  if [ -n "$2" ]; then xdotool type --delay 80 "$2"; else xdotool key BackSpace; fi
  sleep 0.3
  xdotool key Return
  for _ in $(seq 50); do [ -z "$(shown "$1")" ] && break; sleep 0.1; done
  [ -z "$(shown "$1")" ] || fail "Return left \"$1\" open"
}
escape_from() {  # escape_from <title>: the window of that name, shown and active, closed with Escape
  window_named "$1" || fail "no \"$1\" window"
  focused "$dialog" || fail "\"$1\" is not active (the focus is on $(xdotool getwindowfocus))"
  # A window takes keys once it has laid itself out.
  sleep 1
  xdotool key Escape
  for _ in $(seq 50); do [ -z "$(shown "$1")" ] && break; sleep 0.1; done
  [ -z "$(shown "$1")" ] || fail "Escape left \"$1\" open"
}
key_to_face() {  # key_to_face <after what>: key 2, typed to whatever has the focus, reaches the face
  focused "$window" || fail "the main window is not active again after $1 (the focus is on $(xdotool getwindowfocus))"
  sleep 0.5
  xdotool key 2
  sleep 0.5
  quit_app
  echo "channel after $1 and key 2: $(saved rover_channel)"
  near "$(saved rover_channel)" 2 0 || fail "key 2 did not reach the face after $1: channel $(saved rover_channel)"
}
presets_named() {  # presets_named <name>: the user presets of that name, saved by the app
  find "$XDG_CONFIG_HOME" -path '*/Presets/*' -type f -name "$1.*" 2>/dev/null
}
preset_item() {  # preset_item <key>...: the PRESET legend's menu opened, the item those keys reach chosen
  local button=$menu_button
  menu_button=1
  open_menu "$lx" "$ly"
  menu_button=$button
  xdotool key --window "$menu" --delay 300 "$@"
  menu_gone || fail "choosing an item left the presets' menu open"
}
save_preset_as() {  # save_preset_as <name>: "Save as...", the name typed and Return; the preset is saved
  # Up from the foot of the menu: "Init", then ("Delete" and "Rename..."
  # stay off until the preset is saved) "Save as...".
  preset_item Up Up Return
  type_into "Save preset" "$1"
  for _ in $(seq 50); do [ -n "$(presets_named "$1")" ] && break; sleep 0.1; done
  echo "presets after \"$1\" typed: $(find "$XDG_CONFIG_HOME" -path '*/Presets/*' -type f | tr '\n' ' ')"
  [ -n "$(presets_named "$1")" ] || fail "no preset saved under the name typed"
}
other_program() {  # another program's window (xmessage's) shown; sets $other
  xmessage -title "Another program" -geometry +0+0 "Another program's window" >"$work/xmessage.log" 2>&1 &
  pids+=($!)
  window_named "Another program" || fail "xmessage shows no window"
  other=$dialog
}
elsewhere() {  # elsewhere <when>: the focus is still on the other program's window
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$other" ] ||
    fail "the app took the focus from another program's window $1 (it is on $(xdotool getwindowfocus))"
}
press() {  # press <key>...: keys to the app's window
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key --delay 150 "$@"
  sleep 0.5
}
# The first click on the bare faceplate gives the editor the keyboard focus.
read -r px py <<<"$(at plate)"
xdotool mousemove --window "$window" "$px" "$py" click 1
sleep 0.5
read -r lx ly <<<"$(at preset)"

case $case in
gain)
  read -r x y <<<"$(at drive)"
  xdotool mousemove --window "$window" "$x" "$y" mousedown 1
  # Up in steps, as a hand drags.
  for step in $(seq 1 12); do
    xdotool mousemove --window "$window" "$x" $((y - 7 * step))
    sleep 0.05
  done
  sleep 0.2
  xdotool mouseup 1
  sleep 0.5
  quit_app
  expected=$(value drag_gain)
  got=$(saved preamp_gain)
  echo "drive after an 84 px drag: $got (expected $expected, default $(value default preamp_gain))"
  # Two pixels either way.
  near "$got" "$expected" 0.08 || fail "the drive parameter is $got after the drag, not $expected"
  ;;
channel)
  press 3
  press t
  quit_app
  got=$(saved rover_channel)
  echo "channel after 3, T: $got (rover@active=$(saved rover@active))"
  near "$got" 5 0 || fail "keys 3 and T left channel $got, not 5 (third gear, other side)"
  near "$(saved rover@active)" 5 0 || fail "the channel model saved channel $(saved rover@active), not 5"
  ;;
settings)
  open_menu "$px" "$py"
  xdotool key --window "$menu" Escape
  menu_gone || fail "Escape left the settings menu open"
  # Again, and choose from the keyboard: up from the bottom, past "MIDI...".
  open_menu "$px" "$py"
  xdotool key --window "$menu" --delay 300 Up Up Return
  menu_gone || fail "choosing an item left the settings menu open"
  press 2
  quit_app
  gate=$(saved gate_on)
  echo "gate after the menu: $gate (default $(value default gate_on)); channel: $(saved rover_channel)"
  near "$gate" "$(awk -v d="$(value default gate_on)" 'BEGIN { print 1 - d }')" 0 ||
    fail "the menu's gate item did not switch the gate (gate_on $gate)"
  near "$(saved rover_channel)" 2 0 || fail "the keys did not reach the face after the menu (channel $(saved rover_channel))"
  ;;
tempo)
  read -r x y <<<"$(at delay)"
  xdotool mousemove --window "$window" "$x" "$y" click --repeat 4 --delay 750 1
  # The run of taps ends two seconds after the last.
  sleep 2.5
  quit_app
  got=$(saved delay_bpm)
  echo "tempo after four taps 750 ms apart: $got BPM (default $(value default delay_bpm))"
  # 79 to 80 BPM beside a load on every core: 8 BPM (some 70 ms a tap) of margin.
  near "$got" 80 8 || fail "the tapped tempo is $got BPM, not about 80"
  ;;
midi)
  port=$(grep -o 'MIDI: JACK port "[^"]*"' "$work/app.log" | head -1 | cut -d'"' -f2)
  [ -n "$port" ] || fail "the app opened no JACK MIDI port"
  jack_lsp 2>/dev/null | grep -qxF "$port" || fail "no port $port on the server"
  "$midi_send" "$port" c003 || fail "the program change was not sent"
  sleep 1
  "$midi_send" "$port" b01764 b0157f || fail "the controllers were not sent"
  sleep 1
  quit_app
  echo "after program 3, CC23 100, CC21 127: channel $(saved rover_channel), drive $(saved preamp_gain)," \
    "high-pass $(saved cab_hpf_on)"
  near "$(saved rover_channel)" 3 0 || fail "program change 3 left channel $(saved rover_channel)"
  near "$(saved preamp_gain)" "$(value cc23_gain)" 0.01 ||
    fail "controller 23 at 100 left the drive at $(saved preamp_gain), not $(value cc23_gain)"
  near "$(saved cab_hpf_on)" 1 0 || fail "controller 21 at 127 did not switch the high-pass on"
  ;;
fullscreen)
  geometry() {  # geometry <id>: "<w>x<h>+<x>+<y>" of a window on the screen
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
      /^ +Width/ { w = $NF } /^ +Height/ { h = $NF } END { print w "x" h "+" x "+" y }'
  }
  surface() {  # the editor's GL surface: the window's one child
    xwininfo -tree -id "$window" | awk '/^ +0x/ { print $1; exit }'
  }
  settle_on() {  # settle_on <test command>: waits up to 5 s for it to hold
    for _ in $(seq 50); do eval "$1" && return 0; sleep 0.1; done
    return 1
  }
  read -r sw sh <<<"$(xwininfo -root | awk '/^ +Width/ { w = $NF } /^ +Height/ { h = $NF } END { print w, h }')"
  before_window=$(geometry "$window")
  before_editor=$(geometry "$(surface)")
  echo "before: window $before_window, editor $before_editor, screen ${sw}x${sh}"
  press F11
  settle_on '[ "$(geometry "$(surface)" | cut -dx -f1)" = "$sw" ]'
  full_editor=$(geometry "$(surface)")
  echo "full screen: window $(geometry "$window"), editor $full_editor"
  IFS='x+' read -r fw fh fx fy <<<"$full_editor"
  [ "$fw" = "$sw" ] && [ $((fy + fh)) = "$sh" ] && [ "$fx" = 0 ] ||
    fail "full screen left the editor at $full_editor on a ${sw}x${sh} screen"
  [ -n "${VELO_FULL_SCREEN_SHOT:-}" ] && import -window root "$VELO_FULL_SCREEN_SHOT"
  press F11
  settle_on '[ "$(geometry "$window")" = "$before_window" ] && [ "$(geometry "$(surface)")" = "$before_editor" ]'
  echo "back: window $(geometry "$window"), editor $(geometry "$(surface)")"
  [ "$(geometry "$window")" = "$before_window" ] ||
    fail "leaving full screen gave the window $(geometry "$window"), not $before_window"
  [ "$(geometry "$(surface)")" = "$before_editor" ] ||
    fail "leaving full screen gave the editor $(geometry "$(surface)"), not $before_editor"
  quit_app
  ;;
boxes-preset | boxes-preset-wm)
  save_preset_as "Crisp Lead"
  # "Rename...": past "Init" and "Delete".
  preset_item Up Up Up Return
  type_into "Rename preset" "Warm Lead"
  for _ in $(seq 50); do [ -n "$(presets_named "Warm Lead")" ] && break; sleep 0.1; done
  echo "presets after \"Warm Lead\" typed: $(find "$XDG_CONFIG_HOME" -path '*/Presets/*' -type f | tr '\n' ' ')"
  [ -n "$(presets_named "Warm Lead")" ] || fail "the preset was not renamed to the name typed"
  [ -z "$(presets_named "Crisp Lead")" ] || fail "the preset keeps its old name beside the new one"
  # "Save as..." with the name shown taken away: past "Init", "Delete" and
  # "Rename...".
  before=$(find "$XDG_CONFIG_HOME" -path '*/Presets/*' -type f | sort)
  preset_item Up Up Up Up Return
  type_into "Save preset" ""
  window_named "Not saved" || fail "nothing says why the empty name saved nothing"
  echo "the empty name: \"Not saved\" shown"
  [ "$(find "$XDG_CONFIG_HOME" -path '*/Presets/*' -type f | sort)" = "$before" ] ||
    fail "the empty name changed the presets: $(find "$XDG_CONFIG_HOME" -path '*/Presets/*' -type f)"
  quit_app
  ;;
boxes-state | boxes-state-wm)
  # "Save current state...": the Options menu's third item from the top.
  open_menu 38 13
  xdotool key --window "$menu" --delay 300 Down Down Return
  menu_gone || fail "choosing \"Save current state...\" left the Options menu open"
  type_into "Save current state" "typed-state"
  for _ in $(seq 50); do [ -n "$(find "$HOME" -name typed-state -type f)" ] && break; sleep 0.1; done
  saved_file=$(find "$HOME" -name typed-state -type f | head -1)
  echo "the state's file: ${saved_file:-none}"
  [ -n "$saved_file" ] || fail "no state saved under the file name typed"
  [ -s "$saved_file" ] || fail "the state's file $saved_file is empty"
  quit_app
  ;;
keys-*)
  focused "$window" || fail "the main window is not active (the focus is on $(xdotool getwindowfocus))"
  path=${case#keys-}
  # The Options button in the title bar (8 to 68 across, 6 down to 2 above
  # the title bar's foot of 26) opens its menu as it is pressed; the title
  # bar's own press is away from its buttons, as to move the window.
  if [ "$path" = titlebar ]; then
    xdotool mousemove --window "$window" 200 13 click 1
  elif [ "$path" = bar ]; then
    # The bar's button: its right 70 pixels less 5, in the 30 above the
    # editor.
    xdotool mousemove --window "$window" $((ex + ew - 40)) $((ey - 15)) click 1
  else
    open_menu 38 13 1
  fi
  case $path in
  titlebar) ;;
  menu)
    xdotool key Escape
    menu_gone || fail "Escape left the Options menu open"
    ;;
  settings | save | load | bar)
    # The item's window, and the keys down to the item from the top (past
    # the separators).
    case $path in
    settings) title="Audio/MIDI Settings" keys="Down Return" ;;
    save) title="Save current state" keys="Down Down Return" ;;
    load) title="Load a saved state" keys="Down Down Down Return" ;;
    bar) title="Audio/MIDI Settings" keys= ;;
    esac
    if [ -n "$keys" ]; then
      xdotool key --delay 300 $keys
      menu_gone || fail "choosing an item left the Options menu open"
    fi
    escape_from "$title"
    ;;
  *)
    fail "no case $case"
    ;;
  esac
  key_to_face "$path"
  ;;
bare-save-as)
  save_preset_as "Crisp Lead"
  key_to_face "\"Save as...\" closed with Return"
  ;;
bare-rename | bare-preset)
  save_preset_as "Crisp Lead"
  # The main window takes the focus again, whatever the prompt left.
  xdotool mousemove --window "$window" "$px" "$py" click 1
  sleep 0.5
  if [ "$case" = bare-rename ]; then
    # "Rename...": past "Init" and "Delete".
    preset_item Up Up Up Return
    escape_from "Rename preset"
    key_to_face "\"Rename...\" closed with Escape"
  else
    # The preset saved, the first item below the menu's heading (29 pixels
    # down its window), chosen with the mouse as a player does: a choice by
    # mouse leaves the window system's focus on no window once the menu has
    # gone, where keys sent to the menu's window do not. The button is held
    # a moment as a hand holds it: the menu looks at the button now and
    # then, and a click quicker than that goes unseen.
    menu_button=1
    open_menu "$lx" "$ly"
    read -r mx my <<<"$(xwininfo -id "$menu" |
      awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }')"
    xdotool mousemove $((mx + 40)) $((my + 29)) sleep 0.5 mousedown 1 sleep 0.3 mouseup 1
    menu_gone || fail "a click on the preset left the presets' menu open"
    key_to_face "the preset chosen"
  fi
  ;;
bare-load)
  # "Load a saved state...": the Options menu's third item from the top.
  open_menu 38 13
  xdotool key --window "$menu" --delay 300 Down Down Down Return
  menu_gone || fail "choosing \"Load a saved state...\" left the Options menu open"
  escape_from "Load a saved state"
  key_to_face "\"Load a saved state...\" closed with Escape"
  ;;
bare-elsewhere)
  other_program
  prompt=
  for attempt in 1 2 3; do
    menu_button=1
    open_menu "$lx" "$ly"
    xdotool key --window "$menu" --delay 300 Up Up
    # The other program takes the focus, and "Save as..." is chosen at
    # once: before the menu sees that the app lost the focus, which closes
    # it.
    xdotool windowfocus "$other" key --window "$menu" Return
    window_named "Save preset" && prompt=$dialog && break
    echo "(attempt $attempt: the menu closed as the focus left the app; again)"
    xdotool mousemove --window "$window" "$px" "$py" click 1
    sleep 0.5
  done
  [ -n "$prompt" ] || fail "no \"Save preset\" window opened with the focus on another program's window"
  # Past the four seconds the prompt's box is handed the keys in.
  for _ in $(seq 50); do
    elsewhere "as the prompt opened"
    sleep 0.1
  done
  xdotool key --window "$prompt" Escape
  for _ in $(seq 50); do [ -z "$(shown "Save preset")" ] && break; sleep 0.1; done
  [ -z "$(shown "Save preset")" ] || fail "Escape left \"Save preset\" open"
  sleep 1
  elsewhere "as the prompt closed"
  echo "the focus stayed on the other program's window"
  quit_app
  ;;
late-elsewhere-wm)
  other_program
  # The window manager gave the new window the focus: the main window takes
  # it back.
  xdotool mousemove --window "$window" "$px" "$py" click 1
  focused "$window" || fail "the main window is not active (the focus is on $(xdotool getwindowfocus))"
  menu_button=1
  open_menu "$lx" "$ly"
  xdotool key --window "$menu" --delay 300 Up Up
  # "Save as..." chosen with the app held, which takes the key and hears of
  # the other program's window made active once it goes on.
  kill -STOP "$app_pid"
  xdotool key --window "$menu" Return
  timeout 10 xdotool windowactivate --sync "$other"
  activated=$?
  kill -CONT "$app_pid"
  [ $activated -eq 0 ] || fail "the window manager did not make the other program's window active"
  window_named "Save preset" || fail "no \"Save preset\" window opened"
  prompt=$dialog
  # Past the four seconds the prompt's box is handed the keys in.
  for _ in $(seq 50); do
    elsewhere "as the prompt showed"
    sleep 0.1
  done
  # A click into the prompt, above its title.
  read -r pw <<<"$(xwininfo -id "$prompt" | awk '/^ +Width/ { print $NF }')"
  xdotool mousemove --window "$prompt" $((pw / 2)) 8 click 1
  focused "$prompt" || fail "a click into the prompt left the focus on $(xdotool getwindowfocus)"
  sleep 0.5
  xdotool type --delay 80 "Late Lead"
  sleep 0.3
  xdotool key Return
  for _ in $(seq 50); do [ -n "$(presets_named "Late Lead")" ] && break; sleep 0.1; done
  echo "presets after \"Late Lead\" typed: $(find "$XDG_CONFIG_HOME" -path '*/Presets/*' -type f | tr '\n' ' ')"
  [ -n "$(presets_named "Late Lead")" ] || fail "the keys typed after the click saved no preset under their name"
  quit_app
  ;;
*)
  fail "no case $case"
  ;;
esac
echo "passed"
