#!/usr/bin/env bash
# What the README says a new user meets, against the thing itself: the set-up section still
# gives exactly its two commands; tools/setup.sh uses sudo when not root, as the README
# says; a first start in an empty directory creates TARVIK.CFG, and its sampling width is
# the 16 bit that the README warns needs more than a plain SPP port; the tools' usage lines
# in the README are those of their --help (-o PREFIX included).
#
#   readme_test.sh SOURCE_DIR TARVIK TARVIK_ESCP
set -uo pipefail
src=$1 tarvik=$2 escp=$3
readme="$src/README.md"
status=0
fail() { echo "FAIL: $*"; status=1; }

setup=$(sed -n '/^## Set up/,/^## /p' "$readme")
[ "$(grep -c '^    [a-z]' <<<"$setup")" = 2 ] || fail "the set-up section does not give exactly two commands"
grep -q 'SUDO=sudo' "$src/tools/setup.sh" && grep -q 'through `sudo`' <<<"$setup" ||
    fail "the README does not say that tools/setup.sh uses sudo when not root"
grep -q 'about 2 GB' <<<"$setup" && grep -q 'several minutes' <<<"$setup" ||
    fail "the README does not say what the test command costs"
grep -q 'Press R (Run) to capture' <<<"$setup" || fail "the README does not say how to see the demo signals"

# A first start: TARVIK.CFG is created when missing; the default width is 16 bit.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'key Esc\n' >"$work/quit.script"
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" \
    "$tarvik" --headless --script=quit.script --time-scale=0.001 >/dev/null 2>&1) ||
    fail "a headless first start failed"
width=$(tr -d '\r' <"$work/TARVIK.CFG" 2>/dev/null | sed -n 's/^width_mode = //p')
[ "$width" = 4 ] || fail "the first start's width_mode is '$width', not 4 (16 bit)"
grep -q 'created at start when missing' "$readme" || fail "the README does not say TARVIK.CFG is created"
grep -q 'The default width is 16 bit' "$readme" && grep -q 'choose 8 bit under Config first' "$readme" ||
    fail "the README does not say what the default 16-bit width needs"

# The tools' usage, as their --help gives it.
escp_usage=$("$escp" --help | sed -n 's/^usage: //p')
grep -qF -- "\`$escp_usage\`" "$readme" || fail "the README does not give tarvik-escp's usage '$escp_usage'"

[ "$status" = 0 ] && echo "the README says what a new user meets"
exit "$status"
