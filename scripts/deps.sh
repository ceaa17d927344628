#!/usr/bin/env bash
# Installs the Debian packages the client needs to build, run and test, when they are missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libqt6webenginewidgets6 qt6-gtk-platformtheme
    qt6-translations-l10n qt6-pdf-dev
    firebird3.0-server firebird3.0-utils firebird-dev
    libssl-dev openssl libengine-gost-openssl
    libcurl4-openssl-dev libxml2-dev libxslt1-dev libxlsxwriter-dev libzip-dev zlib1g-dev libp11-kit-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth libx11-dev openbox opensc imagemagick fonts-dejavu-core xdg-utils
    dpkg-dev fakeroot lintian appstream desktop-file-utils librsvg2-bin
    libreoffice-calc-nogui poppler-utils
    clang libclang-rt-14-dev clang-tidy
    default-jre-headless default-jdk-headless libsaxonhe-java
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Устанавливаются пакеты: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}"
