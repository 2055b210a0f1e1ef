#!/usr/bin/env bash
# The app without a window on a JACK server of the test's own that a patchbay
# restarts again and again (stopped, now and then killed, 1 to 3 s down, a new
# period now and then), with a peer client of the test's own that lives
# through the restarts as a patchbay's clients do and plays a tone through the
# app. The peer's connections with the app are made once, on the first
# server: after that they are the app's to keep.
#
#   restarts   30 restarts: after each the app is back within 2.5 s of the
#              server, the tone is back on its out_1 within a second of its
#              ports (or of the peer's, where the peer rejoins later: on every
#              fifth server it comes back 3 s late, after the app, and gets
#              its connections back), and the app has said "plays again" once
#              a restart. The peer's join of a server is its first since the
#              server before ended: a peer that its library shuts down on a
#              server that stays joins it again, a session more, and its
#              late joins move on by one.
#   instances  two instances ("JUCEJack" and "JUCEJack-01"), each with a peer
#              of its own, through 5 restarts: each keeps its name and its own
#              connections, and its peer hears it
#
# usage: jack_restarts.sh <app> <jack_peer> restarts|instances
set -uo pipefail
app=$1
peer=$2
mode=$3

. "$(dirname "$0")/running_lib.sh"
need jackd jack_lsp jack_connect
begin_run velo_restarts

# An app with its input unmuted and folders of its own; sets $app_pid.
start_instance() {  # start_instance <name>
  local config=$work/$1/config
  mkdir -p "$work/$1/home"
  unmuted_input "$config/Quillfen/Amps/Sorrelby Amp/standalone.settings"
  XDG_CONFIG_HOME=$config HOME=$work/$1/home DISPLAY=unix:65535 launch_app "$1.log"
}

wait_for_client() {  # wait_for_client <client> <seconds>: its out_1 on the server
  local tries=$(($2 * 20))
  for _ in $(seq "$tries"); do
    jack_lsp 2>/dev/null | grep -qx "$1:out_1" && return 0
    sleep 0.05
  done
  return 1
}

restart_server() {  # restart_server <round> <period>: stopped as a patchbay stops it
  local signal=TERM
  [ $(($1 % 7)) -eq 3 ] && signal=KILL
  kill -"$signal" "$jackd_pid"
  wait "$jackd_pid" 2>/dev/null
  server_down=$(now_ms)
  # 1 to 3 s down.
  sleep "$(awk -v r="$1" 'BEGIN { printf "%.1f", 1 + (r * 7 % 21) / 10 }')"
  start_jackd "$2"
  server_up=$(now_ms)
}

periods=(256 256 128 256 512 256)

case "$mode" in
restarts)
  start_jackd
  start_instance one
  wait_for_client JUCEJack 30 || fail "the app opened no JACK ports"
  for _ in $(seq 100); do grep -q 'latency' "$work/one.log" && break; sleep 0.1; done
  peer_start=$(now_ms)
  "$peer" --name velo_peer --app JUCEJack --connect --late-every 5 --late-ms 3000 >"$work/peer.log" 2>&1 &
  peer_pid=$!
  pids+=($peer_pid)
  wait_peer_event "$work/peer.log" signal 1 10 || fail "the peer never heard the app"
  jack_connect JUCEJack:out_1 system:playback_2 || fail "the patchbay's connection could not be made"
  sleep 0.5
  before=$(graph_of JUCEJack)
  echo "--- the app's connections"
  echo "$before"
  echo "$before" | grep -qx 'JUCEJack:in_1 with velo_peer:out' || fail "the peer's connection is not in the graph"

  rounds=30
  late_rounds=0
  for round in $(seq "$rounds"); do
    restart_server "$round" "${periods[$((round % 6))]}"
    wait_for_client JUCEJack 3 || fail "round $round: the app did not come back"
    back=$(now_ms)
    # The app looks once a second: beside a load on every core (60 rounds) it
    # was back within 1.04 s, the tone within 0.2 s of both but once 0.71 s,
    # so the bounds below leave 1.4 s and 0.29 s of margin.
    [ $((back - server_up)) -le 2500 ] || fail "round $round: the app came back $((back - server_up)) ms after the server"
    join=
    for _ in $(seq 100); do
      join=$(awk -v t=$((server_down - peer_start)) '$2 == "joined" && $1 >= t { print; exit }' "$work/peer.log")
      [ -n "$join" ] && break
      sleep 0.05
    done
    [ -n "$join" ] || fail "round $round: the peer did not rejoin"
    read -r joined _ session late <<<"$join"
    joined=$((joined + peer_start))
    if [ -n "$late" ]; then
      # 3 s after the server, the app back within 2.5 s of it: half a second
      # after the app at least, however slow its return.
      [ $((joined - back)) -ge 500 ] || fail "round $round: the late peer came back only $((joined - back)) ms after the app"
      late_rounds=$((late_rounds + 1))
    fi
    # The tone is back within a second of the later of the two.
    wait_peer_event "$work/peer.log" signal "$session" 3 || fail "round $round: the app is back but the peer hears nothing"
    heard=$(($(peer_event "$work/peer.log" signal "$session") + peer_start))
    last=$((joined > back ? joined : back))
    late=$((heard - last))
    echo "round $round: back $((back - server_up)) ms after the server, the peer $((joined - back)) ms after the app, the tone $late ms after both"
    [ "$late" -le 1000 ] || fail "round $round: the tone came back $late ms after the app and the peer"
    # It says so once it plays, once a restart.
    for _ in $(seq 20); do
      [ "$(grep -c 'Audio: JACK "system" plays again' "$work/one.log")" -ge "$round" ] && break
      sleep 0.05
    done
    said=$(grep -c 'Audio: JACK "system" plays again' "$work/one.log")
    [ "$said" -eq "$round" ] || fail "round $round: the app has said it plays again $said times"
    kill -0 "$app_pid" 2>/dev/null || fail "round $round: the app ended"
  done
  # Sessions 5, 10 ... 30 are late: one shutdown of the peer's own moves
  # them on by one.
  [ "$late_rounds" -ge 5 ] || fail "the peer joined late only $late_rounds times"
  sleep 0.5
  after=$(graph_of JUCEJack)
  [ "$after" = "$before" ] || fail "the connections after $rounds restarts differ: $(echo $after)"

  ;;

instances)
  start_jackd
  start_instance one
  wait_for_client JUCEJack 30 || fail "the first app opened no JACK ports"
  one_pid=$app_pid
  start_instance two
  wait_for_client JUCEJack-01 30 || fail "the second app is not JUCEJack-01"
  two_pid=$app_pid
  sleep 2
  peer_start=$(now_ms)
  "$peer" --name velo_peer_one --app JUCEJack --connect >"$work/peer_one.log" 2>&1 &
  pids+=($!)
  "$peer" --name velo_peer_two --app JUCEJack-01 --connect >"$work/peer_two.log" 2>&1 &
  pids+=($!)
  wait_peer_event "$work/peer_one.log" signal 1 10 || fail "the first peer never heard its app"
  wait_peer_event "$work/peer_two.log" signal 1 10 || fail "the second peer never heard its app"
  sleep 0.5
  one_before=$(graph_of JUCEJack)
  two_before=$(graph_of JUCEJack-01)
  echo "--- the first app's connections"
  echo "$one_before"
  echo "--- the second app's connections"
  echo "$two_before"
  echo "$one_before" | grep -q 'velo_peer_one' || fail "the first peer is not connected to the first app"
  echo "$two_before" | grep -q 'velo_peer_two' || fail "the second peer is not connected to the second app"

  for round in $(seq 5); do
    session=$((round + 1))
    restart_server "$round" "${periods[$((round % 6))]}"
    wait_for_client JUCEJack 3 || fail "round $round: JUCEJack did not come back"
    wait_for_client JUCEJack-01 3 || fail "round $round: JUCEJack-01 did not come back"
    wait_peer_event "$work/peer_one.log" signal "$session" 3 || fail "round $round: the first peer hears nothing"
    wait_peer_event "$work/peer_two.log" signal "$session" 3 || fail "round $round: the second peer hears nothing"
    sleep 0.3
    one=$(graph_of JUCEJack)
    two=$(graph_of JUCEJack-01)
    [ "$one" = "$one_before" ] || fail "round $round: JUCEJack's connections differ: $(echo $one)"
    [ "$two" = "$two_before" ] || fail "round $round: JUCEJack-01's connections differ: $(echo $two)"
    echo "round $round: each app has its name and its own connections, each peer hears its app"
    kill -0 "$one_pid" 2>/dev/null && kill -0 "$two_pid" 2>/dev/null || fail "round $round: an app ended"
  done
  ! grep -q 'is taken' "$work/one.log" "$work/two.log" || fail "an app took another name"
  ;;

*)
  echo "usage: jack_restarts.sh <app> <jack_peer> restarts|instances"
  exit 2
  ;;
esac
echo "passed"
