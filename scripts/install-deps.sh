#!/usr/bin/env bash
# Installs the Debian packages Tunebinder needs to build, test and run.
# Usage: scripts/install-deps.sh [build|test|bench|all]   (default: test)
set -euo pipefail
what=${1:-test}

build_pkgs=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins libgl-dev
  libicu-dev libudev-dev qtkeychain-qt6-dev
  xvfb xauth  # make run on a machine without a display
  fonts-noto-core fonts-noto-cjk  # names in every script are readable
)
test_pkgs=(
  libgtest-dev libgmock-dev googletest libclang-rt-14-dev clang-14 clang-format clang-tidy
  lame sox twolame ffmpeg python3-mutagen eyed3 id3v2 mediainfo
  dosfstools exfatprogs ntfs-3g genisoimage xorriso e2fsprogs dbus-daemon python3
  mpv mpv-mpris  # the real player of the player-control test
)
bench_pkgs=( libbenchmark-dev libtag1-dev )

pkgs=("${build_pkgs[@]}")
case "$what" in
  build) ;;
  test) pkgs+=("${test_pkgs[@]}") ;;
  bench) pkgs+=("${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
  all) pkgs+=("${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
  *) echo "usage: $0 [build|test|bench|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
