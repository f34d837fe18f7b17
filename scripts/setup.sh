#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine. Safe to
# run again: it installs only what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev lld
  g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 locales
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 libgnutls30
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libgmime-3.0-dev libcurl4-openssl-dev nlohmann-json3-dev
  exim4-daemon-heavy python3 python3-aiosmtpd swaks curl procps
  dovecot-pop3d dovecot-imapd python3-pyftpdlib openssl libgnutls30:i386
  tzdata
  python3-openssl vsftpd
  man-db groff-base pkg-config
  nodejs
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  need_update=1
fi
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine takes its ANSI code page from the locale: without ja_JP.UTF-8 it falls
# back to 1252 silently.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  $sudo sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi
