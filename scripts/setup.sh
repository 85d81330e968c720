#!/usr/bin/env bash
# Installs what the build and the tests need, then configures and builds
# build/ (RelWithDebInfo). scripts/test.sh builds the trees only the tests
# need. SORVANT_DEBUG_INFO=full|lines|none, when set, chooses build/'s debug
# information (CI takes line tables only). Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build lld
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  tshark
  telnet
  clang libclang-rt-14-dev
  openssl libssl-dev
  python3-pyasn1 dumpasn1
  qt6-base-dev
  libspandsp-dev libtiff-dev libtiff-tools
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  # tshark asks whether to install dumpcap setuid; the tests need no capture rights.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | "${sudo_cmd[@]}" debconf-set-selections
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DSORVANT_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSORVANT_DEBUG_INFO="${SORVANT_DEBUG_INFO:-}"
cmake --build build -j "$(nproc)"
