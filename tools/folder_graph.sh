#!/bin/sh
# Prints the include graph between the source folders: one line per pair of folders,
#
#     FROM -> TO COUNT
#
# where COUNT is the number of #include "..." lines in FROM's files (.cpp and .h) that name a
# header in TO. A folder is a file's directory (platform/runtime, files/formats,
# tools/convert, ...); --depth N cuts it to its first N names (--depth 1: shell, files,
# platform, ...). Includes within a folder are not listed. An include is looked up from the
# source root, then beside the file that names it; one found in neither (a system header, a
# generated one) is left out.
#
# Usage: tools/folder_graph.sh [--depth N] [--with-tests] [ROOT]
#   --with-tests  also the files under tests/ and bench/
#   ROOT          the source tree (default: the one holding this script)
set -eu

depth=0
with_tests=0
root=
while [ $# -gt 0 ]; do
    case $1 in
    --depth) depth=$2; shift 2 ;;
    --depth=*) depth=${1#--depth=}; shift ;;
    --with-tests) with_tests=1; shift ;;
    -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "folder_graph.sh: unknown option $1" >&2; exit 2 ;;
    *) root=$1; shift ;;
    esac
done
case $depth in *[!0-9]* | '') echo "folder_graph.sh: --depth takes a number" >&2; exit 2 ;; esac
[ -n "$root" ] || root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Every source file but the build trees (any top folder holding a CMakeCache.txt) and, unless
# asked, the tests and benchmarks.
list_files() {
    for top in */; do
        top=${top%/}
        [ -e "$top/CMakeCache.txt" ] && continue
        if [ "$with_tests" = 0 ]; then
            case $top in tests | bench) continue ;; esac
        fi
        find "$top" -type f \( -name '*.cpp' -o -name '*.h' \)
    done | LC_ALL=C sort
}

list_files | while read -r file; do
    dir=$(dirname "$file")
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" |
        while read -r inc; do
            if [ -f "$inc" ]; then
                target=$inc
            elif [ -f "$dir/$inc" ]; then
                target=$(realpath -m --relative-to=. "$dir/$inc")
            else
                continue
            fi
            printf '%s %s\n' "$dir" "$(dirname "$target")"
        done
done | awk -v depth="$depth" '
    function cut(path,    n, parts, i, out) {
        sub(/^\.\//, "", path)
        if (depth == 0) return path
        n = split(path, parts, "/")
        out = parts[1]
        for (i = 2; i <= n && i <= depth; ++i) out = out "/" parts[i]
        return out
    }
    {
        from = cut($1); to = cut($2)
        if (from != to) count[from " -> " to]++
    }
    END { for (edge in count) print edge, count[edge] }' | LC_ALL=C sort
