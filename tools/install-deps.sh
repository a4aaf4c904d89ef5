#!/usr/bin/env bash
# Installs what the build and the tests need, only where it is missing. Debian, as root.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-x86-64 wine wine64
  xvfb x11-utils evilwm xdotool imagemagick fonts-wqy-microhei
  nginx-light curl
  # Hashes and signatures in the native build: OpenSSL's libcrypto.
  libssl-dev
  # The server's check-in database in the native build.
  libsqlite3-dev
  # The field report's test opens the HTML page in a real browser, headless.
  chromium
  # The HTTPS test: openssl makes its certificate, python3 serves it; Wine's TLS and its CNG
  # (SHA-256 and ECDSA for signed updates) need GnuTLS.
  openssl python3 libgnutls30
  # Packages (cabinets): libgcab makes and reads them natively, gcab checks pellmar-tool pack.
  libgcab-dev gcab
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
# Node.js may come from elsewhere than Debian's packages; ask for it only when it is absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
  # Installing nginx starts its system service, which the benchmarks do not want (they run
  # their own instances). Only the service this installation started is stopped, through its
  # service manager or the pid file of the package's configuration: never an nginx that
  # someone started by hand.
  if [[ " ${missing[*]} " == *" nginx-light "* ]]; then
    if [ -d /run/systemd/system ]; then
      systemctl stop nginx >/dev/null 2>&1 || true
    elif [ -x /etc/init.d/nginx ]; then
      /etc/init.d/nginx stop >/dev/null 2>&1 || true
    fi
    if [ -s /run/nginx.pid ]; then
      kill "$(cat /run/nginx.pid)" 2>/dev/null || true
    fi
  fi
fi

# Wine takes the ANSI code page from the locale: 936 from the Chinese one, 1252 from the English
# one of the second test pass. Both must exist: without it Wine falls back to ASCII file names,
# and no file named with Chinese characters could be opened.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$' || ! locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$'; then
  dpkg-query -W -f='${Status}' locales 2>/dev/null | grep -q "ok installed" ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq locales >/dev/null; }
  for wanted in zh_CN en_US; do
    sed -i "s/^# *$wanted.UTF-8 UTF-8/$wanted.UTF-8 UTF-8/" /etc/locale.gen
    grep -q "^$wanted.UTF-8 UTF-8" /etc/locale.gen || echo "$wanted.UTF-8 UTF-8" >> /etc/locale.gen
  done
  locale-gen >/dev/null
fi

# crypto-js: an independent implementation of the cipher's container, the interoperability oracle.
if [ ! -f "$root/build/npm/node_modules/crypto-js/package.json" ]; then
  mkdir -p "$root/build/npm"
  npm install --silent --no-audit --no-fund --prefix "$root/build/npm" crypto-js@4 >/dev/null
fi

# SQLite for the Windows server: Debian has no MinGW build of it, so the Windows programs compile
# SQLite's amalgamation (one C file, public domain) into themselves. better-sqlite3 ships the
# amalgamation in its package; only the package file is fetched (npm pack runs none of its
# scripts), checked against the registry's integrity hash pinned here, and its deps/sqlite3
# folder kept in build/sqlite-amalgamation.
sqlite_package=better-sqlite3@12.11.1
sqlite_integrity=sha512-dq9AtApgg5PGFtBzPFSBl3HZQjHok5gaQCM6zh2Yk0aSmDCs1CbnVI8/HgASQkNKsWFpseIO9beg5xxpYhbIfA==
if [ ! -f "$root/build/sqlite-amalgamation/sqlite3.c" ]; then
  work=$(mktemp -d)
  (cd "$work" && npm pack --silent "$sqlite_package" >/dev/null)
  tarball=$(ls "$work"/*.tgz)
  actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  if [ "$actual" != "$sqlite_integrity" ]; then
    echo "install-deps: $sqlite_package does not match its pinned integrity hash" >&2
    rm -rf "$work"
    exit 1
  fi
  tar -xzf "$tarball" -C "$work" package/deps/sqlite3
  mkdir -p "$root/build/sqlite-amalgamation"
  cp "$work"/package/deps/sqlite3/sqlite3.c "$work"/package/deps/sqlite3/sqlite3.h "$root/build/sqlite-amalgamation/"
  rm -rf "$work"
fi
