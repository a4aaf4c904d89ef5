#!/usr/bin/env bash
# Builds everything and runs every test: the native unit and integration tests, the same unit
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, the Windows build's tests under
# Wine, and the end-to-end tests that drive the real Windows programs under Wine and Xvfb.
# Exits non-zero when anything fails.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

"$root/tools/install-deps.sh" || exit 1

failed=()
step() {
  local name=$1
  shift
  echo "=== $name"
  if ! "$@"; then
    failed+=("$name")
  fi
}

build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$root/build/$dir" -G Ninja "$@" >/dev/null && cmake --build "$root/build/$dir" -j "$(nproc)"
}

# The Wine prefix and the test display first: a new prefix goes on settling in the background
# for a while after it is made (a GUI program started at once may not show its window for a
# long time), and the builds give it that time.
# shellcheck source=tools/e2e-env.sh
source "$root/tools/e2e-env.sh"
# The same for the prefix of the pass on a screen of 150 % (144 DPI).
(
  PELLMAR_WINEPREFIX="$root/build/wineprefix-150-percent" PELLMAR_WINE_DPI=144
  # shellcheck source=tools/e2e-env.sh
  source "$root/tools/e2e-env.sh"
)

step "build windows" build mingw -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
step "build native" build native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLMAR_WINDOWS_BUILD_DIR="$root/build/mingw" \
  -DPELLMAR_SIGNED_WINDOWS_BUILD_DIR="$root/build/mingw-signed"

# The Windows programs once more with a public key built in, for the end-to-end tests of signed
# updates. The key pair is a test key made here by the native pellmar-tool, once per checkout;
# it signs test records only.
build_signed() {
  local dir=$root/build/mingw-signed
  mkdir -p "$dir"
  if [ ! -s "$dir/test-update-key.pub" ]; then
    rm -f "$dir/test-update-key.pem"
    "$root/build/native/tools/pellmar-tool/pellmar-tool" keygen "$dir/test-update-key.pem" \
      >"$dir/test-update-key.pub" 2>/dev/null || return 1
  fi
  build mingw-signed -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DPELLMAR_BUILD_TESTS=OFF -DPELLMAR_UPDATE_PUBLIC_KEY="$(cat "$dir/test-update-key.pub")"
}
step "build windows with a test key" build_signed
step "build sanitized" build asan -DCMAKE_BUILD_TYPE=Debug -DPELLMAR_SANITIZE=ON -DPELLMAR_BUILD_BENCH=OFF

step "native tests" ctest --test-dir "$root/build/native" -LE e2e --output-on-failure --no-tests=error
# The end-to-end tests drive real windows under Wine on a shared display, where a rare hiccup
# of the emulation can fail a run: a failed suite is run once more, and the failed attempt's
# output stays in the log.
step "end-to-end tests" ctest --test-dir "$root/build/native" -L e2e --output-on-failure --no-tests=error \
  --repeat until-pass:2
step "sanitized tests" ctest --test-dir "$root/build/asan" -L unit --output-on-failure --no-tests=error
step "windows tests under wine" ctest --test-dir "$root/build/mingw" --output-on-failure --no-tests=error

step "fuzz smoke" "$root/tools/fuzz/smoke.sh"

echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test steps passed."
