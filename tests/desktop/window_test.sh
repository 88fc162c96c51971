#!/usr/bin/env bash
# korvel in a window on a virtual display, used as a person would (run it under xvfb-run):
# the home page, a click on its first room, the room with a decoded picture in the player's
# place, a click on the player's gift button and the gift panel. Each screenshot (xwd) is
# compared loosely with the renderer's own picture of the same tree (SIGUSR1 with --snapshot).
# The room's sound, written by SDL's file driver, is not silence and lasts as long as it played.
#   window_test.sh KORVEL API_BASE PORTS_LINE WORKDIR   (the stand-in already runs)
set -euo pipefail
korvel=$1 base=$2 ports=$3 work=$4
shots=(python3 "$(cd "$(dirname "$0")" && pwd)/shots.py")
mkdir -p "$work/home" "$work/shots"
export KORVEL_API_BASE="$base" KORVEL_HOME="$work/home" KORVEL_STANDIN_PORTS="$ports"
"$korvel" --seed-user demo demo123 --run-seconds 10 >"$work/seed.log" 2>&1
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw"
"$korvel" --snapshot "$work/shots" >"$work/korvel.log" 2>&1 &
pid=$!
trap 'kill -TERM $pid 2>/dev/null || true' EXIT
fail() {
  echo "window test: $*" >&2
  tail -n 30 "$work/korvel.log" >&2
  exit 1
}
shoot() { xwd -root -silent >"$work/$1.xwd"; }
# Waits (10 s at most) until the box's statistic passes the bound; the last screenshot is $1.xwd.
await() {
  local name=$1 what=$2 op=$3 bound=$4 box=("${@:5}") value=0
  for _ in $(seq 1 50); do
    shoot "$name"
    value=$("${shots[@]}" "$what" "$work/$name.xwd" "${box[@]}")
    [ "$value" "$op" "$bound" ] && return 0
    sleep 0.2
  done
  fail "$name: $what of the box ${box[*]} stayed $value"
}
# The screenshot against the renderer's picture of the tree as it is now.
matches() {
  local n
  n=$(find "$work/shots" -name 'window-now-*.png' | wc -l)
  kill -USR1 "$pid"
  for _ in $(seq 1 50); do [ -s "$work/shots/window-now-$((n + 1)).png" ] && break; sleep 0.1; done
  "${shots[@]}" compare "$work/$1.xwd" "$work/shots/window-now-$((n + 1)).png" 0.06 || fail "$1 differs from the renderer's picture"
}

for _ in $(seq 1 100); do grep -q "^korvel: window open" "$work/korvel.log" && break; sleep 0.1; done
grep -q "^korvel: window open" "$work/korvel.log" || fail "no window"
# The home page once its list is in: the first room's tile shows its cover.
await home spread -gt 10 90 440 218 128
matches home
xdotool mousemove 200 500 click 1
room_at=$SECONDS
# The room: the stream's picture where the player stands (its black left band where the home
# page has the dock and the banner), then the colour bars.
await room mean -lt 15 0 100 80 200
await room spread -gt 60 0 20 676 433
matches room
# The player's gift button opens the gift panel over the lower player.
xdotool mousemove 607 430 click 1
await gifts mean -lt 60 0 310 676 80
matches gifts
sleep 3  # more sound to measure
played=$((SECONDS - room_at))
kill -TERM "$pid"
wait "$pid" || fail "korvel exited with $?"
trap - EXIT
read -r loudness seconds < <("${shots[@]}" loudness "$work/sound.raw")
[ "$loudness" -gt 500 ] || fail "the sound file is silence ($loudness)"
awk -v s="$seconds" -v p="$played" 'BEGIN { exit !(s >= p - 3 && s <= p + 2) }' ||
  fail "the sound file lasts $seconds s for about $played s in the room"
echo "window test: home, room and gift panel shown; $seconds s of sound for about $played s in the room"
