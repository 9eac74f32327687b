#!/usr/bin/env bash
# Install what is missing, build, and start OrvPad (arguments pass through).
set -euo pipefail
ORV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ORV_ROOT/scripts/setup.sh"
orv_install_missing
# A cached -Werror from ./test.sh must not stop a build with a newer compiler.
orv_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_WERROR=OFF
if [ -x "$ORV_ROOT/build/orvpad" ]; then
  exec "$ORV_ROOT/build/orvpad" "$@"
else
  echo "OrvPad is not built yet: the engine library and its tests are in build/."
fi
