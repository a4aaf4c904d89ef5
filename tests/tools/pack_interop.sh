#!/usr/bin/env bash
# pellmar-tool pack against Debian's gcab: a folder packed by the native tool (libgcab) and,
# when the Windows build's tool is given, by the Windows tool under Wine (cabinet.dll's FCI) is
# extracted by `gcab -x` byte for byte, subfolders and Chinese names included; and a folder the
# updater would refuse (a device name, a stream, a link, a manifest that deletes outside the
# folder) is refused before a cabinet is written.
#
# Usage: pack_interop.sh NATIVE_TOOL [WINDOWS_TOOL]
set -uo pipefail
native=$1
windows=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check DESCRIPTION EXPECTED_EXIT_CODE COMMAND...
check() {
  local what=$1 expected=$2
  shift 2
  local code=0
  "$@" >"$work/out" 2>"$work/err" || code=$?
  if [ "$code" != "$expected" ]; then
    echo "FAIL: $what: exit code $code, expected $expected"
    cat "$work/out" "$work/err"
    failures=$((failures + 1))
  fi
}

# unpacked_same DESCRIPTION CABINET: the cabinet's files, extracted by gcab, equal the folder's.
unpacked_same() {
  rm -rf "$work/x" && mkdir "$work/x"
  if ! (cd "$work/x" && gcab -x "$2" >/dev/null) || ! diff -r "$work/app" "$work/x" >"$work/diff"; then
    echo "FAIL: $1: the extracted files differ"
    cat "$work/diff"
    failures=$((failures + 1))
  fi
}

mkdir -p "$work/app/data/说明" "$work/app/lib"
printf 'program 2.0' >"$work/app/app.exe"
head -c 300000 /dev/urandom >"$work/app/lib/greet.dll"
printf '第二版' >"$work/app/data/说明/版本.txt"
: >"$work/app/data/empty.txt"
printf 'delete=old.txt\r\n' >"$work/app/pellmar-package.txt"

check "native pack" 0 "$native" pack "$work/app" "$work/native.cab"
unpacked_same "native pack" "$work/native.cab"
check "a cabinet inside the folder it packs" 2 "$native" pack "$work/app" "$work/app/self.cab"
check "a folder that is not there" 2 "$native" pack "$work/missing" "$work/x.cab"

if [ -n "$windows" ]; then
  # shellcheck source=tools/wine-env.sh
  source "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine-env.sh"
  winpath() { printf 'Z:%s' "${1//\//\\}"; }
  check "Windows pack" 0 wine "$windows" pack "$(winpath "$work/app")" "$(winpath "$work/windows.cab")"
  unpacked_same "Windows pack" "$work/windows.cab"
fi

# Each trap alone in an otherwise good folder: refused, and no cabinet written.
trap_case() {
  local what=$1 make=$2
  rm -rf "$work/trap" "$work/trap.cab" && mkdir -p "$work/trap/data"
  printf 'x' >"$work/trap/app.exe"
  (cd "$work/trap" && eval "$make")
  check "$what" 1 "$native" pack "$work/trap" "$work/trap.cab"
  if [ -e "$work/trap.cab" ]; then
    echo "FAIL: $what: a cabinet was written"
    failures=$((failures + 1))
  fi
}
trap_case "a device name" "printf x >data/CON.txt"
trap_case "a device name without extension" "printf x >nul"
trap_case "an alternate data stream" "printf x >'app.exe:hidden'"
trap_case "a name ending in a dot" "printf x >'readme.'"
trap_case "a link" "ln -s /etc/passwd data/passwd"
trap_case "a manifest deleting outside the folder" "printf 'delete=..\\\\..\\\\x.dll' >pellmar-package.txt"
trap_case "a manifest running a program the folder lacks" "printf 'run=setup.exe' >pellmar-package.txt"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "pack: all checks passed"
