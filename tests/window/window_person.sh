#!/usr/bin/env bash
# The window as a person uses it, each case in a fresh program under Xvfb, driven with
# xdotool through the X server (real pointer and keyboard events): a click acts once, a held
# pan arrow steps once for a short click, a dragged cursor follows the hand, one pointer
# shows, clicks made while the program is busy are gone, the keypad's cursor keys work, the
# window fits the display and keeps a whole scale when resized, closing the window inside a
# dialog ends the program without finishing the dialog, closing it during a long capture
# ends the capture at once, a second instance in the same directory is refused, a beep
# without a sound device says so in one line at most, every name drawn takes a click, the
# screen back from Dos is a fresh paint, and a long design name stays inside the file line
# and its field.
#   window_person.sh TARVIK [CURSOR_SHOWN]
set -uo pipefail
tarvik=$(realpath "$1")
cursor_shown=${2:+$(realpath "$2")}
for tool in Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
# No options file of the user's reaches the program under test.
export XDG_CONFIG_HOME="$work/config"
app= xvfb=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail=0
ok() { echo "ok   $1"; }
bad() { echo "FAIL $1"; fail=1; }

# X server of the given size on a free display.
start_x() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    disp=$((100 + RANDOM % 800))
    Xvfb ":$disp" -screen 0 "$1" -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    export DISPLAY=":$disp"
    for _ in $(seq 600); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
}

# A fresh program in a fresh directory: start_app NAME [OPTIONS...]. Sets wid, dir, scale.
start_app() {
    dir="$work/$1"
    shift
    mkdir -p "$dir"
    (cd "$dir" && exec "$tarvik" --source=counter:1000 "$@" >out.txt 2>err.txt) &
    app=$!
    wid=$(xdotool search --sync --onlyvisible --name '^Tarvik$' | head -n 1)
    xdotool windowmove "$wid" 0 0
    scale=$(( $(xdotool getwindowgeometry "$wid" | awk '/Geometry/ { split($2, g, "x"); print g[1] }') / 640 ))
    # The program is up once it has drawn its screen and polls.
    sleep 1.5
}

# Ends the program with Esc and waits for it; the status is in $status.
finish_app() {
    [ -n "$app" ] || return
    key Escape
    wait_end
}
wait_end() {
    for _ in $(seq 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$app" 2>/dev/null; then
        bad "the program did not end"
        kill "$app"
    fi
    wait "$app" && status=0 || status=$?
    app=
}
running() { kill -0 "$app" 2>/dev/null; }

# Screen pixel (X, Y) to window pixel, and the analyser's input.
wx() { echo $(( $1 * scale + scale / 2 )); }
point() { xdotool mousemove --window "$wid" "$(wx "$1")" "$(wx "$2")"; }
click() { point "$1" "$2"; xdotool click 1; }
key() { xdotool key --window "$wid" "$@"; }
cfg() { # the value of KEY in the directory's TARVIK.CFG
    tr -d '\r' <"$dir/TARVIK.CFG" | awk -F' = ' -v k="$1" 'toupper($1) == k { print $2 }'
}

# Shots of the window and parts of them. settle BEFORE NAME takes shot NAME once the
# picture differs from shot BEFORE and then holds still (the program took the input and
# drew its answer; a guard of 30 s, not a time the step is expected to take); a window
# hidden meanwhile (the Dos shell) is waited for too.
shot() { import -window "$wid" "$work/$1.png" 2>/dev/null; }
picture() { convert "$work/$1.png" rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }
settle() { # before name
    local last now
    for _ in $(seq 600); do
        shot "$2" && [ "$(picture "$2")" != "$(picture "$1")" ] && break
        sleep 0.3
    done
    last=$(picture "$2")
    for _ in $(seq 600); do
        sleep 0.3
        shot "$2" || continue
        now=$(picture "$2")
        [ "$now" = "$last" ] && return 0
        last=$now
    done
}
# Takes shot NAME once the picture holds still between two shots.
still() { # name
    local last now
    shot "$1"
    last=$(picture "$1")
    for _ in $(seq 600); do
        sleep 0.3
        shot "$1" || continue
        now=$(picture "$1")
        [ "$now" = "$last" ] && return 0
        last=$now
    done
}
# The pixels of screen rectangle X Y W H of shot NAME, as one checksum.
part() { # name x y w h
    convert "$work/$1.png" -crop "$(($4 * scale))x$(($5 * scale))+$(($2 * scale))+$(($3 * scale))" \
        +repage rgb:- | md5sum | cut -d' ' -f1
}
# The colours in screen rectangle X Y W H of shot NAME, one line each.
colours() { # name x y w h
    convert "$work/$1.png" -crop "$(($4 * scale))x$(($5 * scale))+$(($2 * scale))+$(($3 * scale))" \
        +repage -unique-colors txt:- | awk 'NR > 1 { print $3 }'
}

start_x 1400x1100x24

# 1. One click on a trace name opens the rename window once: after CLK12 and Enter, Esc
# ends the program.
start_app rename
key r
sleep 2
click 40 294 # the name of trace 12
sleep 0.7
xdotool type --delay 50 CLK12
key Return
sleep 0.7
finish_app
if [ "$status" = 0 ] && grep -q '^CLK12' "$dir/TARVIK.CFG"; then ok "one click renames trace 12 once"; else bad "rename: status $status"; fi

# 1b. Before any capture the first screen draws all sixteen names, and each takes a click:
# trace 12's name renamed without a Run (its line follows trace 11's).
start_app rename_first
click 40 294
sleep 0.7
xdotool type --delay 50 FIRST12
key Return
sleep 0.7
finish_app
if [ "$status" = 0 ] && tr -d '\r' <"$dir/TARVIK.CFG" | grep -A1 '^Trace 11$' | grep -q '^FIRST12$'; then
    ok "a name of the first screen takes a click before any capture"
else
    bad "rename before a capture: status $status, names: $(tr -d '\r' <"$dir/TARVIK.CFG" | tail -n 5 | tr '\n' ' ')"
fi

# 2. An ordinary click on the right pan arrow (a tenth of a second) pans once (463 samples
# at 1X): after the 750 ms pause the button is up.
start_app pan
point 605 378
xdotool mousedown 1
sleep 0.1
xdotool mouseup 1
sleep 1.5
finish_app
[ "$(cfg X_OFFSET)" = 463 ] && ok "a click on the pan arrow pans once" || bad "pan: x_offset $(cfg X_OFFSET), expected 463"

# 2b. A click on the left pan arrow pans once too: from the end of the buffer (a click on
# the pan bar's right end, 15870), clicks of 30, 80 and 150 ms each step 463 samples back.
start_app pan_left
click 599 378
sleep 1
point 116 378
for hold in 0.03 0.08 0.15; do
    xdotool mousedown 1
    sleep "$hold"
    xdotool mouseup 1
    sleep 1
done
finish_app
[ "$(cfg X_OFFSET)" = $((15870 - 3 * 463)) ] && ok "a click on the left pan arrow pans once" ||
    bad "left pan: x_offset $(cfg X_OFFSET), expected $((15870 - 3 * 463)) (three clicks, one step each)"

# 3. A dragged cursor follows the hand: the Y cursor (sample 4, column 114) three moves
# right, then fifteen small ones left, ends left of where it was.
start_app drag
point 114 200
xdotool mousedown 1
sleep 0.3
for _ in 1 2 3; do xdotool mousemove_relative -- $(( 20 * scale )) 0; sleep 0.15; done
for _ in $(seq 15); do xdotool mousemove_relative -- $(( -2 * scale )) 0; sleep 0.15; done
xdotool mouseup 1
sleep 0.5
finish_app
y=$(cfg Y_CURSOR)
if [ -n "$y" ] && [ "$y" -lt 4 ]; then ok "the dragged cursor follows the hand (y cursor $y)"; else bad "drag: y cursor $y, expected below 4"; fi

# 4. One pointer: over the window the system's cursor is hidden while the arrow shows.
if [ -n "$cursor_shown" ]; then
    start_app pointer
    point 300 200
    sleep 0.5
    shown=$("$cursor_shown")
    import -window "$wid" "$work/pointer.png"
    arrow=$(convert "$work/pointer.png" -format "%[hex:p{$(wx 301),$(wx 203)}]" info: | cut -c1-6)
    finish_app
    if [ "$shown" = hidden ] && [ "$arrow" = FFFFFF ]; then ok "one pointer: the arrow, no system cursor"; else bad "pointer: system cursor $shown, arrow pixel $arrow"; fi
else
    echo "skipped one pointer: no XFixes"
fi

# 5. Clicks made while the scope runs are gone: one on "fIle" and one where its Quit
# entry would be do nothing once a key ends the scope.
start_app busy
key s
sleep 0.7
click 127 27
sleep 0.3
click 187 240
sleep 1
key space
sleep 1.5
if running; then ok "clicks made during the scope are not replayed"; else bad "busy: the program ended after the scope"; fi
finish_app
[ -f "$dir/TARVIK.CFG" ] || bad "busy: no TARVIK.CFG"

# 6. The keypad's cursor keys with Num Lock off: keypad Right twice pans twice.
start_app keypad
key KP_Right
sleep 0.3
key KP_Right
sleep 0.5
finish_app
[ "$(cfg X_OFFSET)" = 926 ] && ok "keypad Right pans" || bad "keypad: x_offset $(cfg X_OFFSET), expected 926"

# 7. A window forced larger keeps a whole scale, the picture centred, and the mouse goes
# through the same transform: at 1400 x 1000 from scale 1, scale 2 with the picture at
# (60, 20); a click on the right pan arrow pans.
start_app resize --scale=1
xdotool windowsize "$wid" 1400 1000
sleep 1
import -window "$wid" "$work/resized.png"
px() { convert "$work/resized.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
frame=$(px $((60 + 2 * 2 + 1)) $((20 + 2 * 2 + 1)))  # screen (2, 2): the black frame line
face=$(px $((60 + 2 * 7 + 1)) $((20 + 2 * 7 + 1)))   # screen (7, 7): grey
border=$(px 30 500)
xdotool mousemove --window "$wid" $((60 + 2 * 605 + 1)) $((20 + 2 * 378 + 1)) click 1
sleep 1.5
finish_app
if [ "$frame" = 000000 ] && [ "$face" = AAAAAA ] && [ "$border" = 000000 ] && [ "$(cfg X_OFFSET)" = 463 ]; then
    ok "a resized window keeps a whole scale and maps the mouse"
else
    bad "resize: frame $frame face $face border $border x_offset $(cfg X_OFFSET)"
fi

# 8. Closing the window inside the save-As name field ends the program as Esc in the
# command loop does: settings saved, nothing saved under the half-typed name.
start_app close
key i
sleep 0.5
key a
sleep 0.5
xdotool type --delay 50 HALF
sleep 0.3
kill -TERM "$app" # closing: the same path as the window's close button
wait_end
if [ "$status" = 0 ] && [ -f "$dir/TARVIK.CFG" ] && [ ! -e "$dir/HALF.CFG" ] && [ ! -e "$dir/HALF.DAT" ] &&
    ! grep -qi 'HALF' "$dir/TARVIK.CFG"; then
    ok "closing inside a dialog does not finish it"
else
    bad "close: status $status, files: $(ls "$dir" | tr '\n' ' ')"
fi

# 8b. Closing the window during a 16-second capture (the 1 ms timebase, no trigger
# condition) ends the capture at once, as a key before the trigger would: the program ends
# with the settings and the partial capture saved (the samples after the cut stay 0).
mkdir -p "$work/close-capture"
printf 'design_name = RUN\r\ntimebase = 6\r\ntrigger_mask = 0000H\r\nwidth_mode = 4\r\n' \
    | tee "$work/close-capture/RUN.CFG" >"$work/close-capture/TARVIK.CFG"
head -c 32770 /dev/zero >"$work/close-capture/RUN.DAT"
start_app close-capture --source=static:00FF
key r
sleep 1
kill -TERM "$app" # closing: the same path as the window's close button
wait_end
tail_words=$(od -An -tx2 -v -j 32000 -N 768 "$dir/RUN.DAT" 2>/dev/null | tr -s ' \n' ' ')
if [ "$status" = 0 ] && [ "$(od -An -tx2 -N 2 "$dir/RUN.DAT" | tr -d ' ')" = 00ff ] &&
    [ -n "$tail_words" ] && ! grep -q '[1-9a-f]' <<<"$tail_words"; then
    ok "closing during a long capture ends it, the partial capture saved"
else
    bad "close during a capture: status $status, files: $(ls "$dir" | tr '\n' ' ')"
fi

# 9. A second instance in the same directory is refused while the first runs; the lock
# goes with the first.
start_app lock
printf 'key Esc\n' >"$work/esc.script"
second=$(cd "$dir" && "$tarvik" --headless --script="$work/esc.script" 2>&1 >/dev/null; echo "status $?")
finish_app
third=$(cd "$dir" && "$tarvik" --headless --script="$work/esc.script" 2>&1 >/dev/null; echo "status $?")
if grep -q 'in use' <<<"$second" && ! grep -q 'status 0' <<<"$second" && grep -q 'status 0' <<<"$third"; then
    ok "a second instance is refused, the lock is released at the end"
else
    bad "lock: second '$second', after '$third'"
fi

# 10. A beep without a sound device prints one line at most: ten letters typed into a
# name of nine beep once (after a Run, which gives the names their places). SDL is sent
# to ALSA, which has no device here.
SDL_AUDIODRIVER=alsa start_app beep
key r
sleep 2
click 40 274 # the name of trace 11
sleep 0.7
xdotool type --delay 50 ABCDEFGHIJ
key Return
sleep 0.7
finish_app
lines=$(wc -l <"$dir/err.txt")
[ "$lines" -le 1 ] && ok "a beep prints $lines line(s) of errors" || { bad "beep: $lines lines"; cat "$dir/err.txt"; }

# 11. Back from Dos the diagram is a fresh paint of the state on disk, where the file menu
# stood too: after a 16-trace Run (no design named, so four traces come back), the picture
# equals the one that a Load of a missing name paints anew. The pointer waits in the left
# margin, outside the data area (x 110 .. 611, y 40 .. 370) that is compared.
start_app dos --shell=true --time-scale=0.1
point 5 200
key r
for _ in $(seq 600); do
    sleep 0.3
    shot ran && [ "$(colours ran 120 140 480 1 | grep -vc 000000)" -gt 0 ] && break # trace 4 drawn
done
still ran_still
key i
settle ran_still menu
key d
settle menu dos
key i
settle dos menu_again
key l
settle menu_again name_asked
xdotool type --delay 50 NONE
key Return
settle name_asked repaint
finish_app
if [ "$(part dos 110 40 502 331)" = "$(part repaint 110 40 502 331)" ] &&
    [ "$(part ran_still 137 60 101 201)" != "$(part repaint 137 60 101 201)" ]; then
    ok "back from Dos the screen is a fresh paint"
else
    bad "Dos: the diagram differs from a fresh paint (the menu's rectangle: $(part dos 137 60 101 201) against $(part repaint 137 60 101 201))"
fi

# 12. A design name longer than the file line is cut inside it, never over the frame, and a
# shorter name saved later leaves nothing of it; typing it in the Save As field draws
# nothing outside that window (x 40 .. 599, y 199 .. 249).
start_app long_name
point 5 200
still start
key i
settle start menu
key a
settle menu asked
xdotool type --delay 30 ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789TESTING
sleep 0.5
key Return
settle asked long
key i
settle long menu2
key a
settle menu2 asked2
xdotool type B
key Return
settle asked2 short
finish_app
# Right of x 589 the line shows the frame as at the start, with the long name and after B.
if [ "$(part start 590 460 50 20)" = "$(part long 590 460 50 20)" ] &&
    [ "$(part start 590 460 50 20)" = "$(part short 590 460 50 20)" ] &&
    [ "$(part start 600 190 40 70)" = "$(part short 600 190 40 70)" ] && [ -f "$dir/ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789TESTING.DAT" ]; then
    ok "a long design name stays inside the file line and its field"
else
    bad "long name: right of the line $(part long 590 460 50 20), after B $(part short 590 460 50 20), at the start $(part start 590 460 50 20); beside the field $(part short 600 190 40 70) against $(part start 600 190 40 70)"
fi

# 13. Without --scale the window takes the largest whole scale that fits the display, and
# a --scale too large is lowered.
start_x 1000x800x24
start_app fit
[ "$scale" = 1 ] && ok "no --scale fits a 1000 x 800 display at 1" || bad "fit: scale $scale on 1000 x 800"
finish_app
start_x 1600x1200x24
start_app fit3 --scale=3
[ "$scale" = 2 ] && ok "--scale=3 on 1600 x 1200 is lowered to 2" || bad "fit: scale $scale for --scale=3 on 1600 x 1200"
finish_app

exit $fail
