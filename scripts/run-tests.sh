#!/usr/bin/env bash
# Installs what is missing, builds the `ci` preset (AddressSanitizer and UndefinedBehaviorSanitizer on, warnings are
# errors), checks the stated lock guards with the `thread-safety` preset, and runs every test, then runs the tests of
# the threaded code under ThreadSanitizer (run-tsan-tests.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset ci
cmake --build --preset ci -j "$(nproc)"
# Clang's thread-safety analysis proves the guards that the threaded Platform libraries state; warnings are errors.
cmake --preset thread-safety
cmake --build --preset thread-safety -j "$(nproc)" --target PlatformRuntime PlatformXPC
ctest --preset ci -j "$(nproc)"
bash scripts/run-tsan-tests.sh
