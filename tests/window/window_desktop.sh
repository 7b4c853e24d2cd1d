#!/usr/bin/env bash
# The program as the desktop menu starts it (tarvik --desktop, standard output and error
# going nowhere anybody reads, no terminal), under Xvfb with a window manager: it works in
# a directory of its own under the XDG data directory (created), not in the directory it
# was started in; the lines of its start-up show in a message window; a second one is
# refused in a message box; the file menu's Dos entry opens the shell in a terminal
# emulator (x-terminal-emulator, else xterm) and the program waits for it to close.
#   window_desktop.sh TARVIK
set -uo pipefail
tarvik=$(realpath "$1")
for tool in Xvfb xdotool openbox wmctrl; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
app= second= xvfb= wm=
cleanup() {
    for p in $app $second $wm $xvfb; do kill "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
fail=0
ok() { echo "ok   $1"; }
bad() { echo "FAIL $1"; fail=1; }

disp=$((100 + RANDOM % 800))
Xvfb ":$disp" -screen 0 1400x1100x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=":$disp"
for _ in $(seq 600); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
HOME="$work/wm-home" openbox >"$work/wm.log" 2>&1 &
wm=$!
for _ in $(seq 200); do wmctrl -l >/dev/null 2>&1 && break; sleep 0.1; done

# Each run gets a home of its own; no options file of the user's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
unset XDG_DATA_HOME
mkdir -p "$HOME"
started_in="$work/started-in"
mkdir -p "$started_in"

# The window manager's list of windows: the id of the one titled exactly $1 (xdotool's
# search does not find the message box, which has no WM_CLASS).
window_titled() {
    wmctrl -l | awk -v t="$1" '{ id = $1; $1 = $2 = $3 = ""; sub(/^ +/, ""); if ($0 == t) { print id; exit } }'
}
# Waits (up to 20 s) for a shown window of that title; prints its id.
find_window() {
    for _ in $(seq 200); do
        w=$(window_titled "$1")
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}
# Waits (up to 20 s) until no shown window has that title.
window_gone() {
    for _ in $(seq 200); do
        [ -z "$(window_titled "$1")" ] && return 0
        sleep 0.1
    done
    return 1
}
# Waits (up to 20 s) for the process to end; its status is in $status.
wait_end() {
    local pid=$1
    for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; bad "process $pid did not end"; }
    wait "$pid" && status=0 || status=$?
}
# Starts tarvik --desktop from the directory the menu would use, no terminal on any stream.
start_desktop() {
    (cd "$started_in" && exec "$tarvik" --desktop --source=counter:1000 "$@" \
        </dev/null >"$work/out.txt" 2>"$work/err.txt") &
    app=$!
}
# A key to the window, once the window manager has given it the focus (a message box of
# another program may have held it).
key() {
    wmctrl -i -a "$1" 2>/dev/null
    for _ in $(seq 50); do
        [ "$(printf '0x%08x' "$(xdotool getactivewindow 2>/dev/null || echo 0)")" = "$(printf '0x%08x' "$1")" ] && break
        sleep 0.1
    done
    xdotool key "$2"
}

own_dir="$HOME/.local/share/tarvik"

# 1. The working directory: created under ~/.local/share, TARVIK.CFG written there at the
# end, nothing left where it was started. With a port that cannot be opened its line shows
# in a message window once the program is up; Return dismisses it and the program goes on.
start_desktop --lpt=278:/dev/tarvik-no-such-port
if box=$(find_window 'Tarvik: start-up messages'); then
    ok "the start-up's line shows in a message window"
    key "$box" Return
    window_gone 'Tarvik: start-up messages' && ok "Return dismisses it" || bad "the message window stays"
else
    bad "no message window for the start-up's line"
fi
grep -q 'tarvik-no-such-port' "$work/err.txt" && ok "the line is on standard error too" ||
    bad "standard error: $(cat "$work/err.txt")"
if wid=$(find_window 'Tarvik'); then
    sleep 1
    key "$wid" Escape
fi
wait_end "$app"
app=
[ "$status" = 0 ] || bad "the first run ended with status $status"
[ -d "$own_dir" ] && [ "$(stat -c %a "$own_dir")" = 700 ] && ok "the working directory $own_dir is made, private" ||
    bad "no private $own_dir"
[ -f "$own_dir/TARVIK.CFG" ] && ok "TARVIK.CFG lands in it" || bad "no TARVIK.CFG in $own_dir"
[ -z "$(ls -A "$started_in")" ] && [ ! -e "$HOME/TARVIK.CFG" ] && ok "nothing is left where it was started" ||
    bad "left behind: $(ls -A "$started_in" "$HOME")"

# 2. XDG_DATA_HOME names the data directory; a second program started from the menu while
# the first runs is refused in a message box, and ends with status 1 once it is dismissed.
export XDG_DATA_HOME="$work/data"
start_desktop
wid=$(find_window 'Tarvik') || bad "the program's window did not open"
(cd "$started_in" && exec "$tarvik" --desktop </dev/null >"$work/out2.txt" 2>"$work/err2.txt") &
second=$!
if box=$(find_window 'Tarvik: directory in use'); then
    ok "a second program is refused in a message box"
    key "$box" Return
else
    bad "no message box for the second program"
fi
wait_end "$second"
second=
[ "$status" = 1 ] && ok "the refused program ends with status 1" || bad "the refused program: status $status"
grep -q 'in use by another tarvik' "$work/err2.txt" || bad "the refusal is not on standard error"
[ -n "$wid" ] && key "$wid" Escape
wait_end "$app"
app=
[ "$status" = 0 ] || bad "the first program ended with status $status: $(cat "$work/err.txt"; wmctrl -l)"
[ -f "$work/data/tarvik/TARVIK.CFG" ] && ok "XDG_DATA_HOME/tarvik is the working directory" ||
    bad "no TARVIK.CFG in $work/data/tarvik"

# 3. Dos opens the shell in x-terminal-emulator and waits for it: the window is hidden
# while the terminal is open and comes back when it closes. The stand-in terminal writes
# its arguments and stays open until told to close (it reads a line from a pipe).
fake_terminal() { # DIR NAME: a terminal emulator NAME in DIR
    mkdir -p "$1"
    cat >"$1/$2" <<EOS
#!/bin/sh
printf '%s\n' "\$0" "\$@" >"$work/terminal-args.txt"
read line <"$work/close-terminal"
EOS
    chmod +x "$1/$2"
}
dos_case() { # PATH_FOR_THE_PROGRAM EXPECTED_TERMINAL
    window_gone 'Tarvik' || bad "an earlier program's window stays"
    rm -f "$work/terminal-args.txt" "$work/close-terminal"
    mkfifo "$work/close-terminal"
    (cd "$started_in" && PATH="$1" SHELL=/bin/sh exec "$tarvik" --desktop --source=counter:1000 \
        </dev/null >"$work/out.txt" 2>"$work/err.txt") &
    app=$!
    wid=$(find_window 'Tarvik') || { bad "Dos ($2): no window"; return; }
    sleep 1
    key "$wid" i
    sleep 0.5
    key "$wid" d
    for _ in $(seq 200); do [ -s "$work/terminal-args.txt" ] && break; sleep 0.1; done
    if [ "$(head -n 1 "$work/terminal-args.txt" 2>/dev/null)" = "$1/$2" ] &&
        [ "$(sed -n 2,3p "$work/terminal-args.txt" | tr '\n' ' ')" = "-e /bin/sh " ]; then
        ok "Dos opens the shell in $2 -e /bin/sh"
    else
        bad "Dos ($2): the terminal was started as: $(cat "$work/terminal-args.txt" 2>/dev/null)"
    fi
    window_gone 'Tarvik' && ok "the window is hidden while the terminal is open" ||
        bad "Dos ($2): the window shows while the terminal is open"
    running=0
    kill -0 "$app" 2>/dev/null && running=1
    timeout 10 sh -c "echo >\"$work/close-terminal\""
    if wid=$(find_window 'Tarvik'); then
        [ "$running" = 1 ] && ok "the program waits for the terminal and comes back"
        sleep 1
        key "$wid" Escape
    else
        bad "Dos ($2): the window did not come back"
    fi
    wait_end "$app"
    app=
    [ "$status" = 0 ] || bad "Dos ($2): status $status"
}
fake_terminal "$work/bin-both" x-terminal-emulator
fake_terminal "$work/bin-both" xterm
dos_case "$work/bin-both" x-terminal-emulator
fake_terminal "$work/bin-xterm" xterm
dos_case "$work/bin-xterm" xterm

[ "$fail" = 0 ] && echo "the desktop start passed"
exit "$fail"
