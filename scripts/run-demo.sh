#!/usr/bin/env bash
# Installs what is missing, builds the `dev` preset and runs the programs that exist so far.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target helper
echo "== helper --help"
./build/dev/Helper/helper --help
echo "== helper reload-launch-agent --service-identifier dev.brennick.QuillonForXcode.Demo"
./build/dev/Helper/helper reload-launch-agent --service-identifier dev.brennick.QuillonForXcode.Demo || echo "(exit status $?)"
