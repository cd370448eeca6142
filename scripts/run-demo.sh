#!/usr/bin/env bash
# Installs what is missing, builds the `dev` preset and shows the road of one request through the extension service
# client: parlex runs from the build tree's bundle layout with a HOME and XDG_RUNTIME_DIR of its own in a temporary
# folder; a demo client asks, through XPCExtensionService, for the extension service's version until the stand-in
# extension service application (which Parlex starts on the first request) has registered its endpoint, asks it for
# a suggestion on a small sample document and prints the updated content and the line modifications, then asks Parlex
# and the application to quit. Last come the lines of the shared log file. QUILLON_JOBS sets the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "${QUILLON_JOBS:-$(nproc)}" --target parlex ExtensionServiceApp ParlexDemoClient

build=build/dev
application="$PWD/$build/Parlex/Quillon Extension.app/Contents/MacOS/QuillonExtension"
demo=$(mktemp -d /tmp/q.XXXXXX)
export HOME="$demo/home" XDG_RUNTIME_DIR="$demo/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
parlex_pid=""

# The running instances of the application whose environment is this demo's.
extension_service_pids() {
  for process in /proc/[0-9]*; do
    if [ "$(readlink "$process/exe" 2>/dev/null)" = "$application" ] &&
       tr '\0' '\n' < "$process/environ" 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"; then
      echo "${process#/proc/}"
    fi
  done
}

# Ends, by process id, what this demo started and is still running.
cleanup() {
  if [ -n "$parlex_pid" ] && kill -0 "$parlex_pid" 2>/dev/null; then kill "$parlex_pid"; fi
  for pid in $(extension_service_pids); do kill "$pid" 2>/dev/null || true; done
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
client_status=0
"$build/Tests/Fixtures/ParlexDemoClient/parlex-demo-client" || client_status=$?

# Parlex ends when the client asks it to quit; one that is still running a few seconds later is stopped here.
for _ in $(seq 1 500); do
  kill -0 "$parlex_pid" 2>/dev/null || break
  sleep 0.01
done
if kill -0 "$parlex_pid" 2>/dev/null; then kill "$parlex_pid"; fi
status=0
wait "$parlex_pid" || status=$?
parlex_pid=""
echo "== parlex ended with exit status $status"
for _ in $(seq 1 500); do
  [ -z "$(extension_service_pids)" ] && break
  sleep 0.01
done
if [ -z "$(extension_service_pids)" ]; then
  echo "== the extension service application ended"
else
  echo "== the extension service application still runs; the clean-up ends it"
fi

echo "== the shared log file"
cat "$HOME/Library/Quillon/Logs/quillon-for-xcode.log" 2>/dev/null || echo "(no log file)"
if [ "$client_status" -ne 0 ]; then echo "(demo client exit status $client_status)"; fi
exit "$client_status"
