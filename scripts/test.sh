#!/usr/bin/env bash
# Installs what is missing, builds the native, Windows and sanitizer presets,
# and runs every suite once: units, the engine's differential tests and the
# bounded fuzz run under the sanitizers; the end-to-end suites natively and
# under wine, the Windows import check, the release zip and install, the
# kill, interrupt and failure campaigns on the optimised build; and the static
# checks.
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

# Each suite runs once: the units and the fuzzer under the sanitizers, the
# programs' own suites (end-to-end, release, campaigns) on the optimised
# build, natively and under wine.
status=0
bash scripts/lint.sh || status=1
ctest --preset sanitize -j2 || status=1
# The kill, interrupt and failure campaigns print their figures (kills,
# interrupts, injection points, files lost).
ctest --preset default -R campaign --verbose || status=1
# The rest of the optimised build's suites go last: their summary closes the
# output.
ctest --preset default -E campaign -LE unit || status=1
exit $status
