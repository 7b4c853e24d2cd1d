#!/usr/bin/env bash
# The window under a window manager (openbox), driven through the X server as a person
# would: a drag of the window's corner (Alt and the right button, openbox's resize) makes
# it larger, the window manager maximises it and puts it on the whole display, and F11
# does so and back. At every size the picture shows at the largest whole scale that fits,
# centred with a black border, and the mouse goes through the same transform.
#   window_managed.sh TARVIK
set -uo pipefail
tarvik=$(realpath "$1")
for tool in Xvfb xdotool import convert openbox wmctrl; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
# No options file of the user's reaches the program under test.
export XDG_CONFIG_HOME="$work/config"
app= xvfb= wm=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail=0
ok() { echo "ok   $1"; }
bad() { echo "FAIL $1"; fail=1; }

# A 1920 x 1440 display: maximised (under the title bar) the window holds scale 2, on the
# whole display scale 3 exactly.
disp=$((100 + RANDOM % 800))
Xvfb ":$disp" -screen 0 1920x1440x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=":$disp"
for _ in $(seq 600); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
openbox --sm-disable >"$work/wm.log" 2>&1 &
wm=$!
for _ in $(seq 600); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
wmctrl -m >/dev/null 2>&1 || { echo "FAIL the window manager did not start"; cat "$work/wm.log"; exit 1; }

dir="$work/run"
mkdir -p "$dir"
(cd "$dir" && exec "$tarvik" --scale=1 --source=counter:1000 >out.txt 2>err.txt) &
app=$!
wid=$(xdotool search --sync --onlyvisible --name '^Tarvik$' | head -n 1)
xdotool windowmove "$wid" 0 0

# The client window's size, as "W H".
size() { xdotool getwindowgeometry "$wid" | awk '/Geometry/ { split($2, g, "x"); print g[1], g[2] }'; }
shot() { import -window "$wid" "$work/$1.png"; }
picture() { convert "$work/$1.png" rgb:- | md5sum | cut -d' ' -f1; }
settle() { # name
    local last now
    shot "$1"
    last=$(picture "$1")
    for _ in $(seq 600); do
        sleep 0.3
        shot "$1"
        now=$(picture "$1")
        [ "$now" = "$last" ] && return 0
        last=$now
    done
}
# Waits until the window's size differs from "W H" given (a guard of 30 s, not a time the
# window manager is expected to take), then until the size and the picture hold still.
resized_from() { # "W H" name
    local last now
    for _ in $(seq 600); do
        [ "$(size)" != "$1" ] && break
        sleep 0.3
    done
    last=$(size)
    for _ in $(seq 600); do
        sleep 0.3
        now=$(size)
        [ "$now" = "$last" ] && break
        last=$now
    done
    settle "$2"
}
px() { convert "$work/$1.png" -format "%[hex:p{$2,$3}]" info: | cut -c1-6; }

# The picture of shot NAME is at scale S (the largest whole one that fits the window),
# centred: the outer frame line at screen (2, 2) and (637, 477) black, the face at (7, 7)
# grey, and the border (when there is one) black. Sets place_left, place_top.
check_picture() { # name what expected_scale
    local w h s left top frame face far border=000000
    read -r w h <<<"$(size)"
    s=$(( w / 640 < h / 480 ? w / 640 : h / 480 ))
    left=$(( (w - 640 * s) / 2 ))
    top=$(( (h - 480 * s) / 2 ))
    place_left=$left place_top=$top place_scale=$s
    frame=$(px "$1" $((left + 2 * s + s / 2)) $((top + 2 * s + s / 2)))
    far=$(px "$1" $((left + 637 * s + s / 2)) $((top + 477 * s + s / 2)))
    face=$(px "$1" $((left + 7 * s + s / 2)) $((top + 7 * s + s / 2)))
    [ "$left" -gt 0 ] && border=$(px "$1" $((left / 2)) $((h / 2)))
    [ "$top" -gt 0 ] && [ "$border" = 000000 ] && border=$(px "$1" $((w / 2)) $((top / 2)))
    if [ "$s" = "$3" ] && [ "$frame" = 000000 ] && [ "$far" = 000000 ] && [ "$face" = AAAAAA ] &&
        [ "$border" = 000000 ]; then
        ok "$2: ${w} x ${h} shows scale $s at ($left, $top)"
    else
        bad "$2: ${w} x ${h}, scale $s (expected $3) at ($left, $top): frame $frame far $far face $face border $border"
    fi
}

resized_from "none" start
start_size=$(size)
[ "$start_size" = "640 480" ] && ok "the window opens at scale 1" || bad "start: size $start_size"

# 1. A drag of the lower right corner with Alt and the right button (openbox's resize)
# from inside the window to some 1540 x 1180: scale 2, centred. A click on the right pan
# arrow through the new transform pans once (463 samples).
read -r x0 y0 <<<"$(xdotool getwindowgeometry "$wid" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }')"
xdotool mousemove $((x0 + 600)) $((y0 + 450))
xdotool keydown alt mousedown 3
for step in $(seq 1 10); do
    xdotool mousemove $((x0 + 600 + step * 90)) $((y0 + 450 + step * 70))
    sleep 0.05
done
xdotool mouseup 3 keyup alt
resized_from "$start_size" dragged
check_picture dragged "a dragged corner" 2
xdotool mousemove --window "$wid" $((place_left + 2 * 605 + 1)) $((place_top + 2 * 378 + 1)) click 1
dragged_size=$(size)

# 2. The window manager's maximise: scale 2 under the title bar, centred.
wmctrl -i -r "$wid" -b add,maximized_vert,maximized_horz
resized_from "$dragged_size" maximised
check_picture maximised "maximised" 2
maximised_size=$(size)
wmctrl -i -r "$wid" -b remove,maximized_vert,maximized_horz
resized_from "$maximised_size" restored

# 3. The window manager's fullscreen: the whole display at scale 3.
before=$(size)
wmctrl -i -r "$wid" -b add,fullscreen
resized_from "$before" wm_full
check_picture wm_full "the window manager's fullscreen" 3
wmctrl -i -r "$wid" -b remove,fullscreen
resized_from "1920 1440" wm_back

# 4. F11 puts the window on the whole display and back to the size it had.
before=$(size)
xdotool key --window "$wid" F11
resized_from "$before" f11_full
check_picture f11_full "F11" 3
xdotool key --window "$wid" F11
resized_from "1920 1440" f11_back
[ "$(size)" = "$before" ] && ok "F11 again gives the window back its size" || bad "F11 back: $(size), expected $before"

xdotool key --window "$wid" Escape 2>/dev/null
for _ in $(seq 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then bad "Esc did not end the program"; kill "$app"; fi
wait "$app" && status=0 || status=$?
app=
x_offset=$(tr -d '\r' <"$dir/TARVIK.CFG" | awk -F' = ' '$1 == "x_offset" { print $2 }')
[ "$status" = 0 ] && [ "$x_offset" = 463 ] && ok "the mouse maps through the resized window" ||
    bad "status $status, x_offset $x_offset (expected 463: one pan step)"
# 5. The window manager's close during a 16-second capture (the 1 ms timebase, no trigger
# condition) ends the capture at once, as a key before the trigger would: the program ends
# with the settings and the partial capture saved (the samples after the cut stay 0).
dir="$work/close-capture"
mkdir -p "$dir"
printf 'design_name = RUN\r\ntimebase = 6\r\ntrigger_mask = 0000H\r\nwidth_mode = 4\r\n' |
    tee "$dir/RUN.CFG" >"$dir/TARVIK.CFG"
head -c 32770 /dev/zero >"$dir/RUN.DAT"
(cd "$dir" && exec "$tarvik" --scale=1 --source=static:00FF >out.txt 2>err.txt) &
app=$!
wid=$(xdotool search --sync --onlyvisible --name '^Tarvik$' | head -n 1)
xdotool key --window "$wid" r
sleep 1
wmctrl -c Tarvik # the window manager's close: WM_DELETE_WINDOW, as the title bar's button
for _ in $(seq 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then bad "the window manager's close did not end the program"; kill "$app"; fi
wait "$app" && status=0 || status=$?
app=
tail_words=$(od -An -tx2 -v -j 32000 -N 768 "$dir/RUN.DAT" 2>/dev/null | tr -s ' \n' ' ')
if [ "$status" = 0 ] && [ "$(od -An -tx2 -N 2 "$dir/RUN.DAT" | tr -d ' ')" = 00ff ] &&
    [ -n "$tail_words" ] && ! grep -q '[1-9a-f]' <<<"$tail_words"; then
    ok "the window manager's close during a long capture ends it, the partial capture saved"
else
    bad "close during a capture: status $status, files: $(ls "$dir" | tr '\n' ' ')"
fi
exit $fail
