#!/usr/bin/env bash
# Installs what is missing, builds the `dev` preset and shows the road of one request: parlex runs with a HOME and
# XDG_RUNTIME_DIR of its own in a temporary folder; a demo client asks for the extension service's endpoint until the
# stand-in extension service application (which Parlex starts on the first request) has registered it, calls the
# application through it, asks Parlex to quit and the application to quit; then the lines of the shared log file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target parlex ExtensionServiceApp ParlexDemoClient

build=build/dev
application="$PWD/$build/Parlex/Quillon Extension.app/Contents/MacOS/QuillonExtension"
demo=$(mktemp -d /tmp/q.XXXXXX)
export HOME="$demo/home" XDG_RUNTIME_DIR="$demo/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
parlex_pid=""

# Ends, by process id, what this demo started and is still running: parlex, and the application instances whose
# environment is this demo's.
cleanup() {
  if [ -n "$parlex_pid" ] && kill -0 "$parlex_pid" 2>/dev/null; then kill "$parlex_pid"; fi
  for process in /proc/[0-9]*; do
    if [ "$(readlink "$process/exe" 2>/dev/null)" = "$application" ] &&
       tr '\0' '\n' < "$process/environ" 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"; then
      kill "${process#/proc/}" 2>/dev/null || true
    fi
  done
  rm -rf "$demo"
}
trap cleanup EXIT

echo "== parlex starts (HOME=$HOME, XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR)"
"$build/Parlex/parlex" &
parlex_pid=$!
for _ in $(seq 1 500); do
  [ -S "$XDG_RUNTIME_DIR/xpc/dev.brennick.QuillonForXcode.Parlex" ] && break
  sleep 0.01
done

echo "== the demo client walks the road of one request"
"$build/Tests/Fixtures/ParlexDemoClient/parlex-demo-client" || echo "(demo client exit status $?)"

status=0
wait "$parlex_pid" || status=$?
parlex_pid=""
echo "== parlex ended with exit status $status"

echo "== the shared log file"
cat "$HOME/Library/Quillon/Logs/quillon-for-xcode.log"
