#!/usr/bin/env bash
# The Debian package as a user gets it: built with CPack from the build tree, checked by
# lintian (no error, no warning, and no hardening tag even among the information tags), its
# contents the same files `cmake --install` puts in a prefix, installed, and then run from
# the installed files: tarvik --version, a headless capture that saves a dataset,
# tarvik-convert on that dataset, the manual pages and the desktop entry; then removed.
#
#   package_test.sh BUILD_DIR
#
# It installs into a scratch root (dpkg-deb -x) and checks that the host satisfies the
# package's dependencies. With TARVIK_PACKAGE_INSTALL=dpkg, as root, it installs with
# dpkg -i instead and removes the package again with dpkg -r (.ci/run does this on its
# fresh machine; a shared machine should not have packages installed under it by a test).
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/tarvik-package-XXXXXX)
installed_by_dpkg=0
cleanup() {
    if [ "$installed_by_dpkg" = 1 ]; then dpkg -r tarvik >/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "cmake --build --target package"
rm -f "$build"/tarvik_*.deb
cmake --build "$build" --target package >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "CPack"; }
debs=("$build"/tarvik_*_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "no single tarvik_VERSION_ARCH.deb in $build"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "tarvik_${version}_${arch}.deb" ] || fail "file name $(basename "$deb")"
[ "$arch" = "$(dpkg --print-architecture)" ] || fail "architecture $arch"
echo "$(basename "$deb")"
dpkg-deb -f "$deb" Depends

step "dpkg -c"
dpkg -c "$deb" | tee "$work/contents.txt"
for f in usr/bin/tarvik usr/bin/tarvik-convert usr/bin/tarvik-escp usr/bin/tarvik-capture \
    usr/share/man/man1/tarvik.1.gz usr/share/man/man1/tarvik-convert.1.gz \
    usr/share/man/man1/tarvik-capture.1.gz \
    usr/share/man/man1/tarvik-escp.1.gz usr/share/applications/tarvik.desktop \
    usr/share/doc/tarvik/README.md usr/share/doc/tarvik/LICENSE \
    usr/share/doc/tarvik/copyright usr/share/doc/tarvik/changelog.gz; do
    grep -q " \./$f\$" "$work/contents.txt" || fail "$f is not in the package"
done
for size in 16 32 48 64 128 256; do
    grep -q " \./usr/share/icons/hicolor/${size}x${size}/apps/tarvik.png\$" "$work/contents.txt" ||
        fail "no ${size}x${size} icon"
done
# The dependencies are the libraries the programs link, found by dpkg-shlibdeps.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libpng16-16; do
    [[ "$depends" == *"$lib "* ]] || fail "Depends lacks $lib: $depends"
done

step "lintian"
# Run as an unprivileged user where possible (lintian advises against root).
lintian_cmd=(lintian --display-info --pedantic --fail-on error,warning "$deb")
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    cp "$deb" "$work/" && chmod 755 "$work" && chmod 644 "$work/$(basename "$deb")"
    lintian_cmd=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work"
                 lintian --display-info --pedantic --fail-on error,warning
                 "$work/$(basename "$deb")")
fi
(cd "$work" && "${lintian_cmd[@]}") 2>&1 | tee "$work/lintian.txt"
[ "${PIPESTATUS[0]}" = 0 ] || fail "lintian reports an error or a warning"
# The programs are built hardened (fortified calls, relro, bind now, stack protector): not
# even an information tag says otherwise.
! grep -q 'hardening-' "$work/lintian.txt" || fail "lintian names a hardening flag the build lacks"

step "the package holds what cmake --install puts in a prefix"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
(cd "$work/prefix" && find . -type f | sed 's|^\./|./usr/|' | sort) >"$work/installed.txt"
awk '$1 !~ /^d/ {print $6}' "$work/contents.txt" | sort >"$work/packaged.txt"
diff -u "$work/installed.txt" "$work/packaged.txt" || fail "cmake --install and the package differ"

step "install"
if [ "${TARVIK_PACKAGE_INSTALL:-}" = dpkg ]; then
    [ "$(id -u)" = 0 ] || fail "TARVIK_PACKAGE_INSTALL=dpkg needs root"
    ! dpkg-query -W tarvik >/dev/null 2>&1 || fail "a tarvik package is installed already"
    installed_by_dpkg=1
    dpkg -i "$deb"
    root=
else
    root="$work/root"
    dpkg-deb -x "$deb" "$root"
    # What dpkg -i would refuse: a dependency the machine does not satisfy.
    IFS=',' read -ra deps <<<"$depends"
    for d in "${deps[@]}"; do
        d=$(echo "$d" | xargs)
        name=${d%% *}
        have=$(dpkg-query -W -f '${Version}' "$name" 2>/dev/null) || fail "dependency $name not installed"
        if [[ "$d" =~ \((..?)\ (.+)\) ]]; then
            dpkg --compare-versions "$have" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" ||
                fail "dependency $d: the machine has $have"
        fi
    done
    echo "scratch root $root; dependencies satisfied"
fi
bin="$root/usr/bin"

step "tarvik --version"
"$bin/tarvik" --version | tee "$work/version.txt"
grep -q "$version" "$work/version.txt" || fail "--version does not say $version"

step "a headless capture, saved as a dataset"
run="$work/run"
mkdir "$run"
printf 'timebase = 1\r\ndesign_name = PKG\r\n' >"$run/TARVIK.CFG"
printf 'idle\nkey R\nidle\nshot run.png\nkey Esc\n' >"$run/capture.txt"
(cd "$run" && env -u DISPLAY -u WAYLAND_DISPLAY "$bin/tarvik" --headless \
    --script=capture.txt --time-scale=0.001 --source=counter:10)
for f in PKG.DAT PKG.CFG run.png; do [ -s "$run/$f" ] || fail "the run left no $f"; done
[ "$(stat -c %s "$run/PKG.DAT")" = 32770 ] || fail "PKG.DAT is not 16385 words"

step "tarvik-convert on the dataset"
(cd "$run" && "$bin/tarvik-convert" to-vcd pkg -o pkg.vcd)
grep -q '^\$enddefinitions' "$run/pkg.vcd" || fail "no value change dump"
changes=$(grep -c '^#' "$run/pkg.vcd")
[ "$changes" -gt 10 ] || fail "the counter's capture gave only $changes time steps"
echo "pkg.vcd: $changes time steps"

step "tarvik-capture: a dataset and a dump"
(cd "$run" && "$bin/tarvik-capture" --quiet --source=counter:10 --timebase=fast -o cap &&
    "$bin/tarvik-capture" --quiet --source=counter:10 -o - >cap.vcd)
[ "$(stat -c %s "$run/CAP.DAT")" = 32770 ] || fail "tarvik-capture left no whole CAP.DAT"
grep -q '^\$enddefinitions' "$run/cap.vcd" || fail "tarvik-capture -o - wrote no dump"

step "the installed manual pages and desktop entry"
for page in tarvik tarvik-convert tarvik-escp tarvik-capture; do
    file="$root/usr/share/man/man1/$page.1.gz"
    warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page: $warnings"
    MANWIDTH=80 man -l "$file" 2>/dev/null | head -n 1
done
desktop-file-validate "$root/usr/share/applications/tarvik.desktop"
echo "desktop-file-validate: no output"
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/tarvik.desktop")
[ -x "$bin/${exec_line%% *}" ] || fail "Exec=$exec_line is not an installed program"

if [ "$installed_by_dpkg" = 1 ]; then
    step "dpkg -r"
    dpkg -r tarvik
    installed_by_dpkg=0
    [ ! -e /usr/bin/tarvik ] || fail "/usr/bin/tarvik is left after dpkg -r"
fi
echo "== the package test passed"
