#!/usr/bin/env bash
# Starts tarvik in its window under Xvfb and drives it as a person would: menu clicks,
# keys, a Run capture from the counter source, the trigger dialog, zoom, a cursor drag and
# Esc. After each step a screenshot of the window is checked at known pixels (scaled).
set -euo pipefail
tarvik=$1
for tool in Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

scale=2
work=$(mktemp -d)
# No options file of the user's reaches the program under test.
export XDG_CONFIG_HOME="$work/config"
cleanup() {
    [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

disp=$((100 + RANDOM % 800))
Xvfb ":$disp" -screen 0 1400x1100x24 -nolisten tcp >xvfb.log 2>&1 &
xvfb=$!
export DISPLAY=":$disp"
for _ in $(seq 600); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

"$tarvik" --scale=$scale --source=counter:1000 >out.txt 2>err.txt &
app=$!
wid=$(xdotool search --sync --onlyvisible --name '^Tarvik$' | head -n 1)
xdotool windowmove "$wid" 0 0
sleep 1

fail=0
shot() { import -window "$wid" "$1.png"; }
# The colour of screen pixel (X, Y) of the analyser in the last shot, as RRGGBB.
pixel() {
    convert "$1.png" -format "%[hex:p{$(( $2 * scale + scale / 2 )),$(( $3 * scale + scale / 2 ))}]" info: | cut -c1-6
}
expect() { # shot x y colour what
    local got
    got=$(pixel "$1" "$2" "$3")
    if [ "$got" != "$4" ]; then
        echo "FAIL $5: pixel ($2,$3) of $1 is $got, expected $4"
        fail=1
    else
        echo "ok   $5"
    fi
}
# The picture of the last shot, as raw pixels, to compare two shots.
picture() { convert "$1.png" rgb:- | md5sum | cut -d' ' -f1; }
# Takes shot NAME once the picture differs from shot BEFORE and then holds still between
# two shots: the program has taken the input and drawn its answer, however long a loaded
# machine took for it (a guard of 30 s, not a time the step is expected to take).
settle() { # before name
    local last now
    for _ in $(seq 600); do
        shot "$2"
        [ "$(picture "$2")" != "$(picture "$1")" ] && break
        sleep 0.3
    done
    last=$(picture "$2")
    for _ in $(seq 600); do
        sleep 0.3
        shot "$2"
        now=$(picture "$2")
        [ "$now" = "$last" ] && return 0
        last=$now
    done
}
# Edges of trace 0 (screen row 55) between screen columns FROM and TO of shot NAME.
edges_of_trace0() { # name from to
    local n=0
    for x in $(seq "$2" 1 "$3"); do
        [ "$(pixel "$1" "$x" 55)" != "$black" ] && n=$((n + 1))
    done
    echo "$n"
}
click() { xdotool mousemove --window "$wid" $(( $1 * scale )) $(( $2 * scale )) click 1; }
key() { xdotool key --window "$wid" "$@"; }

black=000000; grey=AAAAAA; white=FFFFFF; magenta=AA00AA; green=00AA00

# The start-up leaves the pointer where the program put it (the top-left corner); the
# checks below look at the picture, so the pointer goes into the empty trace area first.
xdotool mousemove --window "$wid" $(( 300 * scale )) $(( 200 * scale ))
sleep 0.3
shot start
expect start 2 2 $black "frame outer corner"
expect start 7 7 $grey "background between the frame lines"
expect start 104 55 $white "level box of trace 0"

# Idle: measure the CPU the process uses with the window open and no input.
t0=$(awk '{print $14 + $15}' /proc/$app/stat)
sleep 5
t1=$(awk '{print $14 + $15}' /proc/$app/stat)
hz=$(getconf CLK_TCK)
echo "idle_cpu_pct: $(awk -v a="$t0" -v b="$t1" -v hz="$hz" 'BEGIN { printf "%.2f", (b - a) * 100 / hz / 5 }')"

# Run from the menu button: the counter steps every 1000 us, so trace 0 has an edge every
# 20 samples at 50 us, three in 60 samples (up to six when a busy host delays ticks).
# The capture's loops draw nothing while they run, so the shot waits for trace 0 itself
# (guard 30 s), then for the rest of the screen to be drawn.
click 508 27
for _ in $(seq 600); do
    shot run
    [ "$(edges_of_trace0 run 110 400)" -gt 0 ] && break
    sleep 0.3
done
settle start run
edges=$(edges_of_trace0 run 200 260)
if [ "$edges" -lt 2 ] || [ "$edges" -gt 6 ]; then echo "FAIL run: $edges edges of trace 0 in 60 samples"; fail=1; else echo "ok   run capture shows trace 0 stepping"; fi

# The trigger dialog opens over the screen and closes again.
key w
settle run trigger
expect trigger 135 300 $black "trigger dialog frame"
expect trigger 140 300 $grey "trigger dialog face"
key Escape
settle trigger trigger_closed
expect trigger_closed 135 300 "$(pixel run 135 300)" "trigger dialog restored the screen"

# The Measure window: M opens it across the screen (frame 5 pixels inside its left edge at
# x 3, the face grey between its text rows), Esc puts back the very picture under it; a
# click on the status panel's X to Y field opens it too, and the right button closes it.
key m
settle trigger_closed measure
expect measure 8 150 $black "measure window frame"
expect measure 300 95 $grey "measure window face"
key Escape
settle measure measure_closed
if [ "$(picture measure_closed)" = "$(picture trigger_closed)" ]; then
    echo "ok   measure window restored the screen"
else
    echo "FAIL measure window: the screen after Esc differs"; fail=1
fi
click 150 430
settle measure_closed measure_click
expect measure_click 300 95 $grey "measure window from the X to Y field"
xdotool click --window "$wid" 3
settle measure_click measure_click_closed
expect measure_click_closed 300 95 "$(pixel trigger_closed 300 95)" "right button closed the measure window"
xdotool mousemove --window "$wid" $(( 300 * scale )) $(( 200 * scale ))
sleep 0.3

# Zoom to 2X through the zoom dialog: the same samples, each drawn twice as wide. Samples
# 20 .. 80 lie at x 130 .. 190 at 1X and at x 150 .. 270 at 2X, and show the same edges of
# trace 0 (whatever the timer's pacing made of the capture).
key z
sleep 0.3
key 2
settle trigger_closed zoom
edges_1x=$(edges_of_trace0 run 130 190)
edges=$(edges_of_trace0 zoom 150 270)
if [ "$edges" -lt 1 ] || [ $((edges - edges_1x)) -gt 1 ] || [ $((edges_1x - edges)) -gt 1 ]; then
    echo "FAIL zoom: $edges edges at 2X where 1X shows $edges_1x"; fail=1
else
    echo "ok   zoom 2X"
fi

# Drag the X cursor: after a Run without trigger it sits on sample 0, at the left edge of
# the view (x 110, together with the trigger mark). Drag it 100 pixels to the right in
# moves of 2 pixels, one sample at 2X, as a hand does: the cursor takes one sample step
# towards the pointer at each move, and its white line then stands alone in the gap between traces 1 and 2 (y 65).
xdotool mousemove --window "$wid" $(( 110 * scale )) $(( 200 * scale )) mousedown 1
sleep 0.3
for x in $(seq 112 2 210); do
    xdotool mousemove --window "$wid" $(( x * scale )) $(( 200 * scale ))
    sleep 0.03
done
sleep 1
xdotool mouseup 1
settle zoom drag
moved=0
for x in $(seq 195 1 225); do
    [ "$(pixel drag "$x" 65)" = "$white" ] && moved=1
done
if [ $moved = 1 ]; then echo "ok   cursor drag"; else echo "FAIL cursor drag"; fail=1; fi

# Scope mode is live in the window: the host keeps presenting the screen while the program
# sweeps, so two pictures taken apart show different sweeps of the counter. A key ends it.
key s
sleep 0.7
shot scope1
sleep 0.7
shot scope2
changed=$(compare -metric AE scope1.png scope2.png null: 2>&1 || true)
if [ "${changed%% *}" -gt 0 ] 2>/dev/null; then echo "ok   scope sweeps shown live ($changed pixels changed)"; else echo "FAIL scope: the picture did not change ($changed)"; fail=1; fi
key space
sleep 0.5

# The program ends on the key's press: its window may be gone before xdotool sends the
# release, which xdotool then reports as an error of its own.
key Escape 2>/dev/null || true
for _ in $(seq 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then echo "FAIL Esc did not end the program"; fail=1; fi
wait "$app" && status=0 || status=$?
app=
[ "$status" = 0 ] || { echo "FAIL exit status $status"; fail=1; }
[ -f TARVIK.CFG ] && echo "ok   settings saved" || { echo "FAIL no TARVIK.CFG"; fail=1; }
exit $fail
