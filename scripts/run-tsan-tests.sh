#!/usr/bin/env bash
# Builds the `tsan` preset's tests of the code that runs on several threads or processes (the runtime, the XPC layer,
# notifications, downloads, Parlex, the clients, the status, the file log, the avatar cache, host activation) and
# runs them under ThreadSanitizer. Soak tests run for QUILLON_SOAK_SECONDS (10 here unless set).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
threaded=(PlatformRuntimeTests PlatformXPCTests NotificationCenterTests URLSessionTests PublishedTests SubprocessTests
  ParlexTests ParlexProgramTests ParlexEndToEndTests ParlexSoakTests
  XPCSharedConnectionTests XPCSharedEndToEndTests XPCSharedExtensionServiceTests XPCSharedRequestsTests
  StatusActorTests StatusBroadcastTests StatusObserverTests LoggerTests CacheTests HostAppActivatorTests)
cmake --preset tsan
cmake --build --preset tsan -j "$(nproc)" --target "${threaded[@]}"
pattern="^($(IFS='|'; echo "${threaded[*]}"))\\."
QUILLON_SOAK_SECONDS="${QUILLON_SOAK_SECONDS:-10}" ctest --preset tsan -j "$(nproc)" -R "$pattern"
