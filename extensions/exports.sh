#!/usr/bin/env bash
# An extension library of the current interface exports exactly its interface
# functions: GetORVExtensionsVersion and InstallORVExtensions, and
# ShutdownORVExtensions where it has one; no other code or data symbol.
#   usage: exports.sh LIBRARY
set -uo pipefail
lib="$1"
actual=$(nm -D --defined-only --format=posix "$lib" | awk '$2 ~ /^[TDBRVWGSi]$/ { print $1 }' |
         grep -vx ShutdownORVExtensions | sort)
expected=$(printf '%s\n' GetORVExtensionsVersion InstallORVExtensions | sort)
if [ "$actual" != "$expected" ]; then
  echo "$lib exports:"; nm -D --defined-only --format=posix "$lib"; echo "expected:"; echo "$expected"
  echo "(and optionally ShutdownORVExtensions)"
  exit 1
fi
