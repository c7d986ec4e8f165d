#!/usr/bin/env bash
# Installs what is missing, builds the native, Windows and sanitizer presets,
# and runs every suite: units, the engine's differential tests, the bounded
# fuzz run, the end-to-end suites natively and under wine, the Windows import
# check, the release zip and install, the kill and interrupt campaigns, and the
# static checks.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh || exit 1

for preset in default windows sanitize; do
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" ||
    { echo "build of preset $preset failed"; exit 1; }
done
# The release zip, which the release_zip test unpacks and runs under wine.
cmake --build --preset windows --target package ||
  { echo "the Windows package failed"; exit 1; }

status=0
bash scripts/lint.sh || status=1
ctest --preset sanitize -j2 || status=1
# The kill, interrupt and failure campaigns print their figures (kills,
# interrupts, injection points, files lost).
ctest --preset default -R campaign --verbose || status=1
# The rest of the native optimised run goes last: its summary closes the
# output.
ctest --preset default -E campaign || status=1
exit $status
