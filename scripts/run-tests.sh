#!/usr/bin/env bash
# Installs what is missing, builds the `ci` preset (AddressSanitizer and UndefinedBehaviorSanitizer on, warnings are
# errors), checks the stated lock guards with the `thread-safety` preset and the tree's layout and clang-tidy checks
# (check-style.sh), and runs every test, then runs the tests of the threaded code under ThreadSanitizer
# (run-tsan-tests.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset ci
cmake --build --preset ci -j "$(nproc)"
# Clang's thread-safety analysis proves the guards that the threaded Platform libraries state; warnings are errors.
cmake --preset thread-safety
cmake --build --preset thread-safety -j "$(nproc)" --target PlatformRuntime PlatformXPC
# The tree keeps its own layout and clang-tidy checks (check-style.sh changes nothing).
bash scripts/check-style.sh
ctest --preset ci -j "$(nproc)"
bash scripts/run-tsan-tests.sh
