#!/usr/bin/env bash
# Static checks over the project's own sources: formatting, clang-tidy and
# cppcheck, with the committed configurations. Any finding fails.
set -uo pipefail
cd "$(dirname "$0")/.."

sources=$(git ls-files '*.cpp' '*.h')
status=0

echo "== clang-format"
clang-format --dry-run --Werror $sources || status=1

echo "== clang-tidy"
[ -f build/default/compile_commands.json ] || cmake --preset default >/dev/null
tidy_sources=$(git ls-files 'driver/*.cpp' 'stripper/*.cpp' 'platform/*_posix.cpp' \
  'platform/wide_text.cpp' 'platform/failure_text.cpp' 'standin/*.cpp')
clang-tidy --quiet -p build/default $tidy_sources 2>/dev/null | grep -E 'warning:|error:' && status=1

echo "== cppcheck"
cppcheck --quiet --error-exitcode=1 --enable=warning,performance,portability \
  --inline-suppr --suppressions-list=.cppcheck-suppressions \
  --std=c++17 -I . driver stripper platform standin || status=1

[ $status -eq 0 ] && echo "static checks: clean"
exit $status
