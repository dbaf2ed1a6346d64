#!/usr/bin/env bash
# Installs every Debian package the project needs and fetches Dear ImGui 1.90.1.
# Idempotent; run as root on Debian 12.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

pkgs=(build-essential cmake ninja-build pkg-config libsdl2-dev libfreetype-dev libvulkan-dev
  mesa-vulkan-drivers libgl1-mesa-dri libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev
  libhidapi-dev libmpg123-dev libopus-dev libasio-dev libgtk-3-dev libgtest-dev libgmock-dev
  libbenchmark-dev fonts-dejavu-core fonts-symbola fonts-noto-color-emoji xdg-utils zenity
  xfonts-base libxtst-dev libxi-dev
  xvfb xauth xdotool imagemagick x11-utils pulseaudio pulseaudio-utils libhamlib-utils socat
  sox lame espeak-ng sqlite3 python3
  clang libclang-rt-14-dev lld xxd iproute2 vde2)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

imgui="$here/third_party/imgui-1.90.1"
if [ ! -f "$imgui/imgui.h" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$here/third_party"
  uri=$(apt-get indextargets --format '$(REPO_URI) $(LABEL)' | awk '$2=="Debian"{print $1; exit}')
  printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s trixie main\n' "$uri" > "$work/src.list"
  opts=(-o Dir::Etc::SourceList="$work/src.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists="$work/lists" -o APT::Sandbox::User=root)
  mkdir -p "$work/lists/partial"
  apt-get "${opts[@]}" update -qq
  (cd "$work" && apt-get "${opts[@]}" source --download-only -qq imgui=1.90.1+ds-1)
  tar -xf "$work"/imgui_*.orig.tar.xz -C "$here/third_party"
fi
