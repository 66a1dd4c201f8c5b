#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: when everything is already installed it says nothing and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  zlib1g-dev libjpeg62-turbo-dev libturbojpeg0-dev
  qt6-base-dev libqt6opengl6-dev qt6-multimedia-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-tools
  libcurl4-openssl-dev libarchive-dev 7zip openssl libssl-dev
  libsecret-1-dev gnome-keyring dbus
  libglu1-mesa-dev libegl-dev libgl1-mesa-dri xvfb xauth xdotool libxcb1-dev
  lib3ds-dev fonts-dejavu-core fonts-liberation2
  libtinyobjloader-dev
  libglm-dev libepoxy-dev libgeos-dev libpolyclipping-dev libboost-dev libmpfr-dev
  poppler-utils python3
  libdeflate-dev libgsl-dev
  qt6-image-formats-plugins qt6-translations-l10n
  freeglut3-dev
  desktop-file-utils shared-mime-info
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
