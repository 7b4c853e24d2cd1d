#!/usr/bin/env bash
# The checkout's .gitignore hides what a run at its top leaves there (TARVIK.CFG, a
# dataset's DAT and CFG files, LPT1.PRN, tarvik-escp's pages) and hides no file that is
# tracked (the test fixtures among them). Skipped outside a git checkout.
#
#   gitignore_test.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    { echo "skipped: not a git checkout"; exit 77; }
status=0
for f in TARVIK.CFG RUN1.DAT RUN1.CFG LPT1.PRN OUT-1.png; do
    git check-ignore -q --no-index "$f" || { echo "FAIL: $f at the top is not ignored"; status=1; }
done
hidden=$(git ls-files -ci --exclude-standard)
[ -z "$hidden" ] || { echo "FAIL: tracked files the .gitignore hides: $hidden"; status=1; }
for f in tests/fuzz/corpus/fuzz_config/seed_mode0.cfg tests/fuzz/corpus/fuzz_dataset/full.dat \
    tests/run/TARVIK.CFG tests/run/RUN1.DAT; do
    ! git check-ignore -q --no-index "$f" || { echo "FAIL: $f below the top is ignored"; status=1; }
done
[ "$status" = 0 ] && echo ".gitignore hides a run's files at the top and no fixture"
exit "$status"
