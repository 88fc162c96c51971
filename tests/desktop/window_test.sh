#!/usr/bin/env bash
# korvel in a window on a virtual display, used as a person would (run it under xvfb-run):
# the home page, a click on its first room, the room with a decoded picture in the player's
# place, a click on the player's gift button and the gift panel; then the moderation menu of a
# chat line (a held press) and its notice form, both answered by clicks; the emoji keyboard
# with its faces drawn, an emoji typed and sent (the chat server's record holds the line); a room switch through the recommendation
# strip to a room whose chat server is down, its failure alert answered by a click, and again
# by Escape; then to the P2P room, whose lottery is drawn behind the slide captcha, solved with
# a drag (the stand-in's draw record names that room); the window hidden and shown again (the
# notices reach the engine); full screen and
# its settings panel opened by clicks, every choice title drawn whole. Each screenshot
# (xwd) is compared loosely with the renderer's own picture of the same tree (SIGUSR1 with
# --snapshot, which also lists the visible views: where to click), and each step is checked
# from the screenshot's pixels. The room's sound, written by SDL's file driver, is not silence
# and lasts as long as it played.
#   window_test.sh KORVEL API_BASE PORTS_LINE WORKDIR CHAT_RECORD LOTTERY_RECORD
# (the stand-in already runs, started with --flag chat.record=CHAT_RECORD: the chat lines it
# received, one JSON line each, which is how the sent emoji is checked; and with
# --flag lottery.record=LOTTERY_RECORD: the draws it received, each with its room)
set -euo pipefail
korvel=$1 base=$2 ports=$3 work=$4 chat_record=$5 lottery_record=$6
shots=(python3 "$(cd "$(dirname "$0")" && pwd)/shots.py")
mkdir -p "$work/home" "$work/shots"
export KORVEL_API_BASE="$base" KORVEL_HOME="$work/home" KORVEL_STANDIN_PORTS="$ports"
"$korvel" --seed-user demo demo123 --run-seconds 10 >"$work/seed.log" 2>&1
# The core engine's loopback deployment (as the demo's): the stand-in's live CDN and tracker.
livecdn=$(sed -n 's/.*"livecdn":\([0-9]*\).*/\1/p' <<<"$ports")
tracker=$(sed -n 's/.*"tracker":\([0-9]*\).*/\1/p' <<<"$ports")
printf '{"engine": {"redirectHost": "127.0.0.1:%s", "allowPrivateTargets": true, "firstChannelRestart": false, "peerListenIp": "127.0.0.1", "trackerHost": "127.0.0.1", "trackerPort": %s}}\n' \
  "$livecdn" "$tracker" >"$work/home/config.json"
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
# The renderer's picture of the tree as it is now, and the list of its visible views beside
# it: prints the picture's path (the list is the same name in .txt).
now() {
  local n
  n=$(find "$work/shots" -name 'window-now-*.png' | wc -l)
  local path="$work/shots/window-now-$((n + 1)).png"
  kill -USR1 "$pid"
  # Said once the picture is written whole (20 s at most: a loaded machine).
  for _ in $(seq 1 200); do grep -qF "snapshot $path" "$work/korvel.log" && break; sleep 0.1; done
  echo "$path"
}
# The screenshot against the renderer's picture of the tree as it is now.
matches() {
  "${shots[@]}" compare "$work/$1.xwd" "$(now)" 0.06 || fail "$1 differs from the renderer's picture"
}
# Waits (10 s at most) for a view on the screen (how: find, contains or class); its centre is
# then in at_x, at_y.
at_x=0 at_y=0
await_view() {
  local how=$1 what=$2 shown
  for _ in $(seq 1 50); do
    shown=$(now)
    if read -r at_x at_y < <("${shots[@]}" "$how" "${shown%.png}.txt" "$what"); then return 0; fi
    sleep 0.2
  done
  fail "no view on the screen: $how $what"
}
click() { xdotool mousemove "$1" "$2" click 1; }
# Waits (10 s at most) for a line in korvel's log after its first $2 lines.
await_log() {
  for _ in $(seq 1 100); do tail -n +"$(($2 + 1))" "$work/korvel.log" | grep -q "$1" && return 0; sleep 0.1; done
  fail "korvel never said: $1"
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
cp "$work/sound.raw" "$work/sound-room.raw"  # the rooms after this one may start silent

# A click on the player above the panel closes it.
xdotool mousemove 300 150 click 1
await nogifts spread -gt 60 0 310 676 80

# The chat list (white below its lines) is the probe of the dimmed backdrop alerts bring.
list_box=(700 420 300 150)
# The firework's award (its text on two lines, the currency kept), answered by a click.
await_view contains "黄金烟花中"
await_view find "确定"
click "$at_x" "$at_y"
await room-again mean -gt 200 "${list_box[@]}"
# The moderation menu of the chat line: a held press, the sheet over a dimmed page.
await_view contains "主播晚上好"
xdotool mousemove "$at_x" "$at_y" mousedown 1
sleep 1.2  # held: a long press (the recognizer's own time)
xdotool mouseup 1
await_view find "发送通知"
await sheet mean -lt 190 "${list_box[@]}"
matches sheet
# Its "发送通知" answers the sheet (the click used to reach the recommendation strip below):
# the notice form comes up; its "取消" closes it and the page is bright again.
click "$at_x" "$at_y"
await_view find "取消"
await notice mean -lt 190 "${list_box[@]}"
matches notice
click "$at_x" "$at_y"
await no-notice mean -gt 200 "${list_box[@]}"

# The emoji keyboard (the chat bar's left button) draws its faces (gold) in the chat column.
emoji_box=(676 540 348 200)
xdotool mousemove 707 738 click 1
await emoji colour -gt 1500 "${emoji_box[@]}" F5B724
matches emoji
# An emoji typed into the chat field, then sent: the field is empty again, and the chat server
# received a line holding the emoji's text ("[name]").
await_view class KXEmojiButton
click "$at_x" "$at_y"
await_view class TextField
field=("$((at_x - 100))" "$((at_y - 12))" 200 24)
await typed spread -gt 15 "${field[@]}"
lines_before=$( (cat "$chat_record" 2>/dev/null || true) | wc -l)
await_view find "发送"
click "$at_x" "$at_y"
await sent spread -lt 8 "${field[@]}"
emoji_sent() {
  tail -n +"$((lines_before + 1))" "$chat_record" 2>/dev/null | python3 -c '
import json, re, sys
sys.exit(0 if any(re.search(r"\[[^]]+\]", json.loads(l)["object"].get("content", "")) for l in sys.stdin if l.strip()) else 1)'
}
for _ in $(seq 1 100); do emoji_sent && break; sleep 0.1; done
emoji_sent || fail "the chat server received no line with the emoji"

# A view of the kind and size listed after the first view of the class $1 (its centre in at_x, at_y).
await_view_in() {
  local owner=$1 kind=$2 w=$3 h=$4 shown
  for _ in $(seq 1 50); do
    shown=$(now)
    if read -r at_x at_y < <(awk -v o="$owner" -v k="$kind" -v w="$w" -v h="$h" '
        $1 == o { inside = 1 }
        inside && $1 == k && $4 == w && $5 == h { printf "%d %d\n", $2 + $4 / 2, $3 + $5 / 2; exit }' "${shown%.png}.txt" | grep .); then
      return 0
    fi
    sleep 0.2
  done
  fail "no $kind $w x $h in $owner on the screen"
}
# Closes the lottery with its close button (once it takes clicks again after a draw).
close_lottery() {
  for _ in $(seq 1 20); do
    shown=$(now)
    "${shots[@]}" class "${shown%.png}.txt" KXLotteryView >/dev/null || return 0
    await_view_in KXLotteryView Button 44.0 44.0
    click "$at_x" "$at_y"
    sleep 0.5
  done
  fail "the lottery did not close"
}
# The lottery opened (and closed) in this room first: the room switches below must carry it
# over, so the draw later names the room it is made in.
await_view find "抽奖"
click "$at_x" "$at_y"
await_view class KXLotteryView
close_lottery

# A room of the recommendation strip (10003) opens in place; its chat server is down: the
# failure alert over a dimmed page, answered by a click on its button.
switch_to() {
  await_view contains "$1"
  click "$at_x" "$at_y"
}
switch_to "英雄联盟 房间 3"
await_view find "连接聊天服失败"
await chat-failed mean -lt 190 "${list_box[@]}"
matches chat-failed
await_view find "确定"
click "$at_x" "$at_y"
await chat-answered mean -gt 200 "${list_box[@]}"
# Back to the first room, then to 10003 again: the same alert, answered by Escape this time.
switch_to "英雄联盟 房间 1"
await_view contains "柯维小主播"
switch_to "英雄联盟 房间 3"
await_view find "连接聊天服失败"
await chat-failed-again mean -lt 190 "${list_box[@]}"
xdotool key Escape
await chat-escaped mean -gt 200 "${list_box[@]}"

# The P2P room (10002) plays through the core engine, which reads the player's time. Hidden,
# the app is in the background and the engine's play-time timer pauses; shown again, both are
# back.
switch_to "英雄联盟 房间 2"
await_view contains "P2P 主播"
await p2p-room spread -gt 60 0 20 676 433

# The lottery of the room switched to: its first draw goes through the slide captcha, a window
# over the page whose knob is dragged until the piece covers the gap. Where the gap is follows
# from the challenge, which the test asks the stand-in for (as the app does).
draws_before=$( (cat "$lottery_record" 2>/dev/null || true) | wc -l)
await_view find "抽奖"
click "$at_x" "$at_y"
await_view_in KXLotteryView Button 200.0 34.0
click "$at_x" "$at_y"
await_view class CaptchaKnob
# Its picture (blue, the gap and the piece in it) in the middle of the window.
await captcha colour -gt 20000 382 303 260 130 487EB0
matches captcha
gap=$(python3 -c '
import json, sys, urllib.request
reply = json.load(urllib.request.urlopen(sys.argv[1] + "api/auth/user.geetest_str", timeout=10))
print(50 + sum(reply["challenge"].encode()) % 157)' "$base")
# A wrong slide first (the piece back at its place, the captcha still up), then the right one.
xdotool mousemove "$at_x" "$at_y" mousedown 1
for step in 10 20 30; do xdotool mousemove "$((at_x + step))" "$at_y"; sleep 0.05; done
xdotool mouseup 1
sleep 0.5
await_view class CaptchaKnob
knob_x=$at_x
xdotool mousemove "$at_x" "$at_y" mousedown 1
for step in $(seq 20 20 "$gap") "$gap"; do xdotool mousemove "$((at_x + step))" "$at_y"; sleep 0.05; done
xdotool mouseup 1
room_id=10002
drawn() {
  tail -n +"$((draws_before + 1))" "$lottery_record" 2>/dev/null | python3 -c '
import json, sys
sys.exit(0 if any(json.loads(l) == {"roomId": sys.argv[1], "code": 0} for l in sys.stdin if l.strip()) else 1)' "$room_id"
}
for _ in $(seq 1 100); do drawn && break; sleep 0.1; done
drawn || fail "the stand-in recorded no draw of room $room_id: $(tail -n +"$((draws_before + 1))" "$lottery_record" 2>/dev/null | tr '\n' ' ')"
[ "$(tail -n +"$((draws_before + 1))" "$lottery_record" | wc -l)" -eq 1 ] || fail "more than one draw: the wrong slide drew"
# The captcha went with the solved slide; the lottery's close button, then the page again.
shown=$(now)
! "${shots[@]}" class "${shown%.png}.txt" CaptchaKnob >/dev/null || fail "the captcha stayed up after the slide at $knob_x + $gap"
close_lottery
wid=$(xdotool search --sync --name '^korvel$' | head -n 1)
said=$(wc -l <"$work/korvel.log")
xdotool windowunmap "$wid"
await_log "^korvel: in the background; engine play-time timer paused" "$said"
said=$(wc -l <"$work/korvel.log")
xdotool windowmap "$wid"
await_log "^korvel: active again; engine play-time timer running" "$said"
await shown-again mean -gt 200 "${list_box[@]}"

# Full screen in the room: the player's full-screen button (its lower right corner), then the
# settings panel from the top bar's settings button. The bar hides 3 s after it shows, which on
# a loaded machine can pass between the view list and the click: each round looks again, clicks
# the button when it is listed, else taps the picture (which shows the bar), until the panel is
# on the screen (30 s at most).
await_view_near() {
  local kind=$1 x=$2 y=$3 radius=$4 shown
  for _ in $(seq 1 50); do
    shown=$(now)
    if read -r at_x at_y < <("${shots[@]}" near "${shown%.png}.txt" "$kind" "$x" "$y" "$radius"); then return 0; fi
    sleep 0.2
  done
  fail "no $kind near $x $y on the screen"
}
await_view_near Button 652 429 30
click "$at_x" "$at_y"
settings_open=
deadline=$((SECONDS + 30))
while [ "$SECONDS" -lt "$deadline" ]; do
  shown=$(now)
  if "${shots[@]}" class "${shown%.png}.txt" KXPlayerSettingView >/dev/null; then settings_open=1; break; fi
  if read -r sx sy < <("${shots[@]}" near "${shown%.png}.txt" KXPlayerButton 1000 25 40); then
    click "$sx" "$sy"
  else
    click 512 300
  fi
  sleep 0.5
done
[ -n "$settings_open" ] || fail "the full-screen settings panel did not open"
# Slid in (0.3 s): its right edge at the window's.
panel=(708 0 316 768)
for _ in $(seq 1 50); do
  shown=$(now)
  grep -q "^KXPlayerSettingView 708.0 " "${shown%.png}.txt" && break
  sleep 0.2
done
grep -q "^KXPlayerSettingView 708.0 " "${shown%.png}.txt" || fail "the settings panel never came to rest"
# Every caption and choice title drawn whole, from the window's pixels beside the renderer's.
shoot settings
shown=$(now)
"${shots[@]}" whole "$work/settings.xwd" "$shown" "${shown%.png}.txt" "${panel[@]}" \
  弹幕大小 大 中 小 定时关闭 30分 60分 90分 弹幕位置 全屏 顶部 底部 解码方式 软解 硬解 透明度 >"$work/settings.txt" ||
  fail "settings panel: $(tr '\n' ';' <"$work/settings.txt")"
# Against the picture taken with the screenshot: the video and the flying lines behind the
# panel move on while the titles are checked.
"${shots[@]}" compare "$work/settings.xwd" "$shown" 0.06 || fail "settings differs from the renderer's picture"

kill -TERM "$pid"
wait "$pid" || fail "korvel exited with $?"
trap - EXIT
read -r loudness seconds < <("${shots[@]}" loudness "$work/sound-room.raw")
[ "$loudness" -gt 500 ] || fail "the sound file is silence ($loudness)"
awk -v s="$seconds" -v p="$played" 'BEGIN { exit !(s >= p - 3 && s <= p + 2) }' ||
  fail "the sound file lasts $seconds s for about $played s in the room"
echo "window test: home, room, gift panel, moderation menu, emoji keyboard and the emoji sent, chat failure alert, lottery drawn through the slide captcha in the room switched to, background and full-screen settings panel shown; $seconds s of sound for about $played s in the room"
