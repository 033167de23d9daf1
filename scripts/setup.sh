#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing ヴェルダロ need.
# Packages that are already installed are skipped; uses sudo when not run as root.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config lld
  # toolkit, printing, multimedia
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev qt6-image-formats-plugins
  libcups2-dev qt6-translations-l10n
  # Wayland: Qt's platform plugin, and the client library that asks the compositor
  # whether it draws title bars
  qt6-wayland libwayland-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav
  # pictures
  libturbojpeg0-dev libjpeg62-turbo-dev libwmf-dev libheif-dev liblcms2-dev zlib1g-dev
  # fonts
  fonts-noto-cjk
  # tests
  xvfb xauth xdotool x11-apps x11-utils openbox libgl1-mesa-dri ffmpeg cups printer-driver-cups-pdf poppler-utils
  chromium desktop-file-utils appstream lintian
  weston
  # sanitizer, thread-checking and fuzzing builds (clang, its sanitizer runtimes and
  # libFuzzer, the symbolizer for readable reports)
  clang-14 libclang-rt-14-dev llvm-14
  # benchmarks
  libjpeg-turbo-progs imagemagick libvips-tools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
