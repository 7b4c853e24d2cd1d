#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate, starts a program the build installs and
# names an icon that the build draws at every size of the hicolor theme, each PNG of its
# own size.
#
#   desktop_entry_test.sh DESKTOP_FILE ICON_DIR
set -euo pipefail
desktop=$1
icons=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
echo "desktop-file-validate $(basename "$desktop"): no output"

exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ "$exec_program" = tarvik ] || fail "Exec starts $exec_program, not tarvik"
# The menu starts it in the home directory, with no terminal: --desktop gives it a working
# directory of its own and its messages in windows (tests/window/window_desktop.sh).
grep -qx 'Exec=tarvik --desktop' "$desktop" || fail "Exec does not start tarvik --desktop"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16 32 48 64 128 256; do
    png="$icons/${size}x${size}/$icon.png"
    [ -f "$png" ] || fail "no $png"
    # PNG signature, then IHDR: width and height as 32-bit big-endian numbers.
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is no PNG"
    read -r w h < <(od -An -j16 -N8 -tu1 "$png" |
        awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$png is ${w}x${h}"
done
echo "icon $icon at 16 32 48 64 128 256"
