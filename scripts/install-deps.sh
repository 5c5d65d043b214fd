#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates ccache python3
  libgdal-dev libproj-dev proj-data gdal-bin python3-gdal
  libsqlite3-dev sqlite3
  libzip-dev zlib1g-dev zip unzip
  libssl-dev libcurl4-openssl-dev
  nlohmann-json3-dev libicu-dev libbrotli-dev libprotozero-dev libpolyclipping-dev
  libspdlog-dev libfmt-dev uuid-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libfreetype-dev fonts-open-sans
  libgtest-dev libgmock-dev googletest
  xvfb xauth x11-utils libx11-dev
  chromium
  fonts-dejavu-core fonts-dejavu-extra poppler-utils
  ffmpeg
)
# Node.js and npm come with the machine; Debian's own are the fallback.
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(nodejs npm); fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
