#!/usr/bin/env bash
# Installs what building, running and testing Quillstone needs on Debian 12, skipping what is there.
#   scripts/install-deps.sh            build, run and Linux test tiers
#   scripts/install-deps.sh --windows  also the Windows cross build and Wine
#   scripts/install-deps.sh --fuzz     also clang 16 with libFuzzer and the sanitizer runtimes
#   scripts/install-deps.sh --package  also what builds and checks the packages (scripts/package.sh)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format-14 clang-tidy-16
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libre2-dev libpng-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libx11-dev libxtst-dev xvfb xauth dbus-daemon fonts-wqy-microhei imagemagick ccache
  # What the web engine uses at run time for a page's microphone, camera and calls.
  gstreamer1.0-plugins-bad gstreamer1.0-pulseaudio
)
for option in "$@"; do
  case "$option" in
    --windows)
      packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 libwine python3-pefile
                 dpkg-dev perl python3 python3-six unicode-data libz-mingw-w64-dev) ;;
    --package)
      packages+=(nsis dpkg-dev xz-utils python3 lintian desktop-file-utils appstream) ;;
    --fuzz)
      # libclang-rt-16-dev holds libFuzzer and the sanitizer runtimes (clang-16 only recommends
      # it); llvm-16 has the symbolizer that puts names and lines into their reports.
      packages+=(clang-16 libclang-rt-16-dev llvm-16) ;;
    *)
      echo "install-deps.sh: unknown option $option" >&2
      exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
