#!/usr/bin/env bash
# The manual pages as built: each renders with groff and with man without a warning, has
# the sections a reader looks for, and names every option its program's --help lists
# (so that an option added to a program and not to its page fails here).
#
# Then the pages as `cmake --install` puts them: each footer names the release, and each
# EXIT STATUS lists exactly the statuses its installed program returns, each seen.
#
#   man_pages_test.sh MAN_DIR TARVIK TARVIK_CONVERT TARVIK_ESCP BUILD_DIR VERSION TARVIK_CAPTURE
set -euo pipefail
man_dir=$1
declare -A program=([tarvik]=$2 [tarvik-convert]=$3 [tarvik-escp]=$4 [tarvik-capture]=$7)
build_dir=$5
version=$6
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

for page in tarvik tarvik-convert tarvik-escp tarvik-capture; do
    file="$man_dir/$page.1"
    [ -f "$file" ] || { fail "$file missing"; continue; }
    warnings=$(groff -man -Tutf8 -ww -z "$file" 2>&1)
    [ -z "$warnings" ] || fail "groff -ww $page.1: $warnings"
    warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man -l $page.1: $warnings"
    text=$(groff -man -Tutf8 -P-cbou "$file" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES "SEE ALSO"; do
        grep -q "^$section\$" <<<"$text" || fail "$page.1 has no $section section"
    done
    help=$("${program[$page]}" --help 2>&1 || true)
    for option in $(grep -o -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u); do
        grep -q -- "$option" <<<"$text" || fail "$page.1 does not name $option from --help"
    done
done
# The capture tool's page lists every exit status.
text=$(groff -man -Tutf8 -P-cbou "$man_dir/tarvik-capture.1" 2>/dev/null)
for code in 0 1 2 4 130; do
    sed -n '/^EXIT STATUS$/,/^[A-Z]/p' <<<"$text" | grep -Eq "^ +$code\b" ||
        fail "tarvik-capture.1 does not list exit status $code"
done
# The program's page: the keys, the files and the script language.
text=$(groff -man -Tutf8 -P-cbou "$man_dir/tarvik.1" 2>/dev/null)
for section in OPTIONS KEYS "CONNECTING SIGNALS" PERMISSIONS "HEADLESS SCRIPTS" FILES; do
    grep -q "^$section\$" <<<"$text" || fail "tarvik.1 has no $section section"
done
for word in TARVIK.CFG NAME.DAT NAME.CFG LPT1.PRN idle shot Esc F1; do
    grep -q -- "$word" <<<"$text" || fail "tarvik.1 does not mention $word"
done
# Its wiring table says what the README's says: signal, pin and line of every row of the
# control and status lines (the man page joins the data lines into one row).
readme=$(dirname "$0")/../../README.md
while IFS='|' read -r _ signal pin line _; do
    signal=$(xargs <<<"$signal") pin=$(xargs <<<"$pin") line=$(xargs <<<"$line")
    [[ "$signal" =~ ^[0-7]$ ]] || continue
    grep -Eq "^ *$signal +$pin +$line " <<<"$text" ||
        fail "tarvik.1's wiring table has no row: signal $signal, pin $pin, $line"
done < <(sed -n '/^## Connecting signals/,/^## /p' "$readme")
grep -Eq '^ *8\.\.15 +2\.\.9 +D0\.\.D7 +data 0\.\.7' <<<"$text" ||
    fail "tarvik.1's wiring table has no row for the data lines"
grep -Eq '^ *ground +18\.\.25' <<<"$text" || fail "tarvik.1's wiring table has no ground pins"

# The installed pages and programs.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
bin="$work/prefix/bin"
run_dir="$work/run"
mkdir -p "$run_dir"
: >"$run_dir/empty.script"
: >"$run_dir/empty.prn"
printf '\033*\004\001\000\377\014' >"$run_dir/page.prn" # one column of a hard copy, a form feed
# Status of a command run in the scratch directory, without a display or an options file.
status_of() {
    (cd "$run_dir" && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" \
        "$@" >/dev/null 2>&1) && echo 0 || echo $?
}
declare -A seen
seen[tarvik]="$(status_of "$bin/tarvik" --headless --script=empty.script --time-scale=0.001)
$(status_of "$bin/tarvik" --time-scale=0.001)
$(status_of "$bin/tarvik" --frobnicate)
$(status_of "$bin/tarvik" --headless --script=missing.script)"
seen[tarvik-escp]="$(status_of "$bin/tarvik-escp" -o P page.prn)
$(status_of "$bin/tarvik-escp" empty.prn)
$(status_of "$bin/tarvik-escp" --bogus)"
seen[tarvik-convert]="$(status_of "$bin/tarvik-convert" --version)
$(status_of "$bin/tarvik-convert" to-vcd MISSING)
$(status_of "$bin/tarvik-convert" --bogus)"
for page in tarvik tarvik-convert tarvik-escp; do
    file="$work/prefix/share/man/man1/$page.1.gz"
    [ -f "$file" ] || { fail "$page.1.gz is not installed"; continue; }
    text=$(MANWIDTH=80 man -l "$file" 2>/dev/null | col -b)
    tail -n 1 <<<"$text" | grep -q "Tarvik $version" ||
        fail "installed $page.1: the footer does not name Tarvik $version: $(tail -n 1 <<<"$text")"
    listed=$(sed -n '/^EXIT STATUS$/,/^[A-Z]/p' <<<"$text" | sed -nE 's/^ +([0-9]+)( .*)?$/\1/p' | sort -u)
    [ -n "$listed" ] || fail "installed $page.1: no status found under EXIT STATUS"
    returned=$(sort -u <<<"${seen[$page]}")
    [ "$listed" = "$returned" ] ||
        fail "installed $page.1: EXIT STATUS lists $(echo $listed), the program returns $(echo $returned)"
done
[ "$status" = 0 ] && echo "manual pages render without warnings; the installed ones name $version and every status"
exit "$status"
