#!/usr/bin/env bash
# Install what is missing, build, and run every test: once in the normal build
# and once under AddressSanitizer and UndefinedBehaviorSanitizer. Both builds
# treat warnings as errors.
set -euo pipefail
ORV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ORV_ROOT/scripts/setup.sh"
ORV_PACKAGES+=(octave)  # GNU Octave loads and writes MAT-files for the Arrpack tests
orv_install_missing

jobs="$(nproc)"
status=0

echo "== include layers"
"$ORV_ROOT/scripts/check_layers.sh" || status=1

orv_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_BENCH=ON -DORV_WERROR=ON
echo "== tests (normal build)"
ctest --test-dir "$ORV_ROOT/build" -j"$jobs" --output-on-failure || status=1

# The transcripts once more under valgrind's memcheck, which sees reads of
# memory that nothing wrote (the runner marks the free stack space so before
# each typed line); the sanitizers do not.
echo "== transcripts under valgrind memcheck"
(cd "$ORV_ROOT/build/tests" && valgrind --tool=memcheck --quiet --error-exitcode=9 \
   ./compiler_tests --gtest_filter='Transcripts/*' --gtest_brief=1) || status=1

orv_build build-asan -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON -DORV_WERROR=ON
echo "== tests (ASan/UBSan build)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$ORV_ROOT/build-asan" -j"$jobs" --output-on-failure || status=1

exit $status
