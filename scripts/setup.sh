#!/usr/bin/env bash
# Installs what the build and the tests need, then configures and builds
# build/ (RelWithDebInfo), build-asan/ (AddressSanitizer + UBSan) and
# build-fuzz/ (clang: the libFuzzer targets only, with both sanitizers).
# Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build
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

jobs=$(nproc)
configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DSORVANT_WERROR=ON "$@"
}
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DSORVANT_SANITIZE=ON -DSORVANT_BENCH=OFF
configure build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DSORVANT_SANITIZE=ON -DSORVANT_FUZZ=ON -DSORVANT_BENCH=OFF
cmake --build build -j "$jobs"
cmake --build build-asan -j "$jobs"
cmake --build build-fuzz -j "$jobs" --target fuzzers
