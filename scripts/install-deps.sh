#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need. Skips apt when all are present.
set -euo pipefail
packages=(cmake ninja-build ccache pkg-config g++ libboost1.81-dev libboost-url1.81-dev libicu-dev libsimdjson-dev
  nlohmann-json3-dev libplist-dev libplist++-dev libcli11-dev libcurl4-openssl-dev libsystemd-dev libstb-dev
  libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev python3 util-linux systemd clang-14 clang-format-14
  clang-tidy-16)
if [ "${1:-}" = "--fuzz" ]; then packages+=(libclang-rt-14-dev); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
