#!/usr/bin/env bash
# Shared set-up for run.sh and test.sh: install the Debian packages that are
# missing (only those), then configure and build into the given folder.
set -euo pipefail

ORV_PACKAGES=(build-essential cmake pkg-config libgtest-dev libgmock-dev
              libbenchmark-dev zlib1g-dev libpng-dev libjpeg-dev
              libcurl4-openssl-dev
              libfltk1.3-dev libedit-dev xvfb xauth xdotool imagemagick valgrind
              python3-scipy python3-numpy python3-lxml)
ORV_PACKAGES+=(libjpeg62-turbo-dev)  # the libjpeg of the image extension (interface 62)
ORV_PACKAGES+=(libasound2-dev)  # ALSA, the sound card back end of the audio extensions

orv_install_missing() {
  local missing=()
  for p in "${ORV_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

# orv_build DIR [cmake options...]
orv_build() {
  local dir="$1"; shift
  cmake -S "$ORV_ROOT" -B "$ORV_ROOT/$dir" "$@" >/dev/null
  cmake --build "$ORV_ROOT/$dir" -j"$(nproc)"
}
