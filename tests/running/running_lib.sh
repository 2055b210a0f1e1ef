# The running tests' common steps, sourced by each test script: the tools a
# test needs, Xvfb, a JACK server of the test's own name (dummy back-end), the
# app in folders of the test's own, its quit request, and the end of every
# process the test started, by its pid, also on failure.
#
#   . running_lib.sh
#   need jackd jack_lsp xvfb-run xdotool      # skip (77), or fail under CI=true
#   in_xvfb 1280x1024 "$0" "$@"               # the script again under Xvfb ($xvfb_args: more server options)
#   begin_run <server-name prefix>            # $work, private folders, EXIT trap
#   jack_lock                                 # the user's lock of JACK client names
#   start_jackd [period]                      # JACK_DEFAULT_SERVER's server ($jackd_pid), under the lock
#   start_wm                                  # a window manager on the test's X server
#   launch_app <log>                          # $app in the background; sets $app_pid
#   start_app <log>                           # the same, waiting for its JACK ports
#   unmuted_input <settings file> [client]    # app settings with the input unmuted (and a saved JACK setup)
#   graph_of <client>                         # its ports' connections, sorted
#   now_ms                                    # a clock in milliseconds
#   peer_event, wait_peer_event               # a line of jack_peer's
#   main_window                               # the app's window id
#   quit_app                                  # the system's quit request, status 0
#   visible, shown <title>                    # visible windows; the one of that title
#   threads, app_clients                      # the app's threads; its clients on the server
#
# The app's settings file is $settings; logs go to $work and are shown on
# failure.

# The JACK library's own tools now and then deadlock in their client's close
# on a server that clients come and go on (jack_lsp seen held in
# jack_client_close for minutes): a look or a patch that does not end within
# 10 s (they take milliseconds, beside a load too) fails as one refused, and
# the callers' loops try again.
jack_lsp() { timeout -k 1 10 jack_lsp "$@"; }
jack_connect() { timeout -k 1 10 jack_connect "$@"; }
jack_disconnect() { timeout -k 1 10 jack_disconnect "$@"; }

skip() {
  if [ "${CI:-}" = "true" ]; then echo "FAIL: $*"; exit 1; fi
  echo "SKIP: $*"; exit 77
}

need() {  # need <tool>...
  local tool
  for tool in "$@"; do
    type -P "$tool" >/dev/null || skip "$tool is not installed (scripts/setup installs it)"
  done
}

in_xvfb() {  # in_xvfb <W>x<H> <script> <args>...: runs the script again under its own X server
  local screen=$1
  shift
  if [ -z "${VELO_IN_XVFB:-}" ]; then
    VELO_IN_XVFB=1 exec xvfb-run -a -s "${xvfb_args:-} -screen 0 ${screen}x24" bash "$@"
  fi
}

pids=()
stop() {  # stop <pid>: ask, then insist
  local pid=$1
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
}
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[$i]}"; done
  wait 2>/dev/null
  [ -n "${work:-}" ] && rm -rf "$work"
}
# The stacks of the app's message thread and of the thread its JACK server
# calls run on, for a failure that a call which never returned explains (the
# app's log cannot say so), where gdb may attach.
app_jack_stacks() {
  [ -n "${app_pid:-}" ] || return 0
  echo "--- the app's message thread and its JACK server calls' thread"
  if ! kill -0 "$app_pid" 2>/dev/null; then echo "(the app had already ended: no stacks)"; return 0; fi
  if ! type -P gdb >/dev/null; then echo "(gdb is not installed: no stacks; scripts/setup installs it)"; return 0; fi
  local out
  out=$(timeout -k 1 30 gdb -p "$app_pid" -batch -ex "thread apply all bt 20" 2>&1)
  local stacks
  stacks=$(printf '%s\n' "$out" |
    awk -v main="(LWP $app_pid)" '/^Thread / { if (keep) printf "%s", block; block = ""; keep = index($0, main) > 0 }
         { block = block $0 "\n" }
         /jackcalls/ { keep = 1 }
         END { if (keep) printf "%s", block }')
  if [ -n "$stacks" ]; then
    printf '%s\n' "$stacks"
  else
    echo "(gdb gave no stacks of the app; it said:)"
    printf '%s\n' "$out" | tail -5
  fi
}

fail() {
  echo "FAIL: $*"
  app_jack_stacks
  for log in "$work"/*.log; do [ -f "$log" ] && { echo "--- $log"; tail -20 "$log"; }; done
  exit 1
}

begin_run() {  # begin_run <prefix>: work folder, the app's own folders, a JACK server name nobody else uses
  work=$(mktemp -d)
  trap cleanup EXIT
  export XDG_CONFIG_HOME=$work/config
  export HOME=$work/home
  mkdir -p "$XDG_CONFIG_HOME" "$HOME"
  export JACK_DEFAULT_SERVER=${1}_$$_$RANDOM
  settings="$XDG_CONFIG_HOME/Quillfen/Amps/Sorrelby Amp/standalone.settings"
}

# JACK names the socket on which a client hears its server after the client's
# name and the user alone, whatever the server: two tests of this user with a
# "JUCEJack" of their own on two servers take each other's socket, and the
# server refuses the client it can no longer tell. A test that runs a server
# or the app on JACK holds this lock (the one the C++ tests hold while their
# servers live) from then until it ends; a test that has waited a minute for
# it says so rather than running into its time limit.
jack_lock_fd=
jack_lock() {
  [ -n "$jack_lock_fd" ] && return 0
  need flock
  exec {jack_lock_fd}<>"/tmp/velo_jack_clients_$(id -u).lock"
  flock -w 60 "$jack_lock_fd" || fail "another test has held the JACK client names lock for a minute"
}

start_jackd() {  # start_jackd [period]: 256 samples unless told
  jack_lock
  jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p "${1:-256}" >>"$work/jackd.log" 2>&1 &
  jackd_pid=$!
  pids+=($jackd_pid)
  for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
  jack_lsp >/dev/null 2>&1 || fail "jackd did not start"
}

# A window manager (openbox: click to focus, the focus back to the window
# that had it when another closes), managing the screen once it says so on
# the root window.
start_wm() {
  need openbox xprop
  openbox --sm-disable >>"$work/wm.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  fail "the window manager did not start"
}

# The app plays what comes in; given a JACK client, its audio setup saved is
# JACK with that client's ports for input and output.
unmuted_input() {  # unmuted_input <settings file> [client]
  mkdir -p "$(dirname "$1")"
  local setup=
  [ -n "${2:-}" ] && setup="<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"$2\" audioInputDeviceName=\"$2\"/></VALUE>"
  cat >"$1" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES><VALUE name="shouldMuteInput" val="0"/>$setup</PROPERTIES>
XML
}

# The connections of a client's ports, one "port with peer" a line, sorted.
graph_of() {  # graph_of <client>
  jack_lsp -c 2>/dev/null |
    awk -v c="$1:" '/^[^ \t]/ { port = $0; next } index(port, c) == 1 { print port " with " $1 }' | sort
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# jack_peer's line "<ms> <what> <session>": its time, or nothing.
peer_event() {  # peer_event <log> <what> <session>
  awk -v w="$2" -v s="$3" '$2 == w && $3 == s { print $1; exit }' "$1"
}
wait_peer_event() {  # wait_peer_event <log> <what> <session> <seconds>
  for _ in $(seq $(($4 * 20))); do
    [ -n "$(peer_event "$1" "$2" "$3")" ] && return 0
    sleep 0.05
  done
  return 1
}

app_pid=
launch_app() {  # launch_app <log>: the app, its output in the log
  "$app" >"$work/$1" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
}
start_app() {  # start_app <log>: the app with its JACK ports open and its latency known
  launch_app "$1"
  # A loaded JACK server may refuse one jack_lsp client now and then: the
  # ports seen once are taken as seen.
  local ready=
  for _ in $(seq 300); do
    if jack_lsp 2>/dev/null | grep -q '^JUCEJack:in_1$'; then
      ready=1
      grep -q 'latency' "$work/$1" && break
    fi
    kill -0 "$app_pid" 2>/dev/null || fail "the app ended at start"
    sleep 0.1
  done
  [ -n "$ready" ] || fail "the app opened no JACK ports"
  # The factory device loads in the background; its latency follows.
  sleep 3
}
# The app's windows and what it holds, as the tests look at them.
visible() { xdotool search --onlyvisible --name "" 2>/dev/null | sort; }  # every visible window's id
shown() {  # shown <title>: the visible window of that name, if any
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1
}
threads() { ls "/proc/$app_pid/task" 2>/dev/null | wc -l; }
# The app's clients on the server ("JUCEJack", "JUCEJack-01", ...), a line each.
app_clients() { jack_lsp 2>/dev/null | sed -n 's/^\(JUCEJack[^:]*\):.*/\1/p' | sort -u; }

latency_of() { grep -o 'latency [0-9]*' "$work/$1" | tail -1 | awk '{print $2}'; }

main_window() {  # the app's visible main window (waits up to 15 s)
  local window=
  for _ in $(seq 150); do
    window=$(xdotool search --onlyvisible --name "Quillfen Sorrelby Amp" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || fail "no main window"
  echo "$window"
}

quit_app() {  # the system's quit request; the app saves and ends by itself
  kill -TERM "$app_pid"
  for _ in $(seq 150); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "the app did not quit"
  wait "$app_pid"
  local rc=$?
  [ $rc -eq 0 ] || fail "the app quit with status $rc"
}
