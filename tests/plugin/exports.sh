#!/usr/bin/env bash
# An extension library exports exactly its interface functions: the code and
# data symbols it defines for others are the names given, nothing more.
#   usage: exports.sh LIBRARY NAME...
set -uo pipefail
lib="$1"; shift
actual=$(nm -D --defined-only --format=posix "$lib" | awk '$2 ~ /^[TDBR]$/ { print $1 }' | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$actual" != "$expected" ]; then
  echo "$lib exports:"; echo "$actual"; echo "expected:"; echo "$expected"
  exit 1
fi
