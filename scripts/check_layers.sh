#!/usr/bin/env bash
# The include layers: every #include "dir/..." of a source file must run along
# an allowed edge of the table below, from the file's folder to a lower one.
# Prints each include that runs the wrong way (file, line, edge) and exits 1;
# exits 0 when all of them are allowed. A folder with sources needs a row.
#
#   usage: scripts/check_layers.sh [ROOT]   (default: the folder above scripts/)
set -uo pipefail
set -f  # the table's "*" is a word, not a file pattern
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"

# folder -> the folders its files may include (besides its own). An entry
# "dir/file.h" allows that one header of dir only; "*" allows every folder.
declare -A allowed=(
  [numeric]=""
  [engine]="numeric compiler/compile.h extensions/common/orv_extension.h"
  [compiler]="engine"
  [ops]="engine numeric"
  [graphics]="engine numeric"
  [lsysplot]="engine numeric graphics mathlib/discretize.h"
  [host]="engine compiler graphics extensions/common/orv_extension.h"
  [platform]="host engine"
  [io]="engine numeric"
  [mathlib]="engine numeric ops/matrix.h compiler/listing.h"
  [extensions]="engine/convert.h"
  [wiring]="*"
  [tests]="*"
  [bench]="*"
  [tools]="engine compiler mathlib/ode_events.h"
)

edge_allowed() {  # from, included path
  local from="$1" path="$2" to="${2%%/*}" entry
  [ "$to" = "$from" ] && return 0
  for entry in ${allowed[$from]}; do
    [ "$entry" = "*" ] || [ "$entry" = "$to" ] || [ "$entry" = "$path" ] && return 0
  done
  return 1
}

bad=0
while IFS= read -r -d '' file; do
  rel="${file#"$root"/}"
  from="${rel%%/*}"
  if [ -z "${allowed[$from]+set}" ]; then
    echo "$rel: folder '$from' has no row in scripts/check_layers.sh"
    bad=1
    continue
  fi
  while IFS=: read -r line path; do
    to="${path%%/*}"
    # Only includes of the project's own folders are edges.
    [ -d "$root/$to" ] || continue
    if [ "$to" != "$from" ] && [ -z "${allowed[$to]+set}" ]; then
      echo "$rel:$line: $from -> $to ($path): folder '$to' has no row"
      bad=1
    elif ! edge_allowed "$from" "$path"; then
      echo "$rel:$line: $from -> $to ($path) runs against the layers"
      bad=1
    fi
  done < <(awk -F'"' '/^[ \t]*#[ \t]*include[ \t]*"[^"]*\/[^"]*"/ { print FNR ":" $2 }' "$file")
done < <(find "$root" -path "$root/build*" -prune -o -path "$root/.git" -prune -o \
              -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.hpp' \) -print0)

[ "$bad" = 0 ] && echo "include layers: every include runs along an allowed edge"
exit "$bad"
