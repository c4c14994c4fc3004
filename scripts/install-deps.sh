#!/usr/bin/env bash
# Installs what building, running and testing Merchant Desk needs on Debian 12, and any
# further packages named as arguments (bench/run.sh names its own).
# Runs as root, or as an ordinary user through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-14 libclang-rt-14-dev clang-format-14
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools qt6-qpa-plugins
  libgl-dev qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-0 librlottie-dev
  libcpp-httplib-dev libssl-dev openssl libsodium-dev libcups2-dev
  gnome-keyring dbus dbus-x11 xvfb xauth
  xdotool at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-dbus python3-gi imagemagick
  openbox wmctrl trayer
  fonts-dejavu-core
  g++-mingw-w64-x86-64-posix wine wine64
  nsis python3-yaml python3-pil
  squid curl
  cups printer-driver-cups-pdf poppler-utils
  hunspell hunspell-en-us hunspell-en-gb hunspell-de-de hunspell-fr hunspell-es hunspell-it hunspell-nl
  hunspell-pt-pt hunspell-pt-br
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
