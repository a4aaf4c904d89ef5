#!/usr/bin/env bash
# The authors' signing commands of pellmar-tool, natively and, when the Windows build's tool is
# given, under Wine in both directions: a key file, a public key text or a signature made by
# one build is taken by the other. OpenSSL's command line is the independent check of the key
# files and signatures that the native tool writes.
#
# Usage: signing_interop.sh NATIVE_TOOL [WINDOWS_TOOL]
set -uo pipefail
native=$1
windows=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check DESCRIPTION EXPECTED_EXIT_CODE COMMAND...: runs the command, its output in $work/out.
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

# same DESCRIPTION ACTUAL EXPECTED
same() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: got '$2', expected '$3'"
    failures=$((failures + 1))
  fi
}

name=测试软件
printf 'version 1.6 of the program' >"$work/app.exe"
printf 'something else' >"$work/other.exe"

# keygen: the file is the owner's alone, OpenSSL reads it, and the printed text is its public key.
check "keygen" 0 "$native" keygen "$work/key.pem"
public=$(cat "$work/out")
same "key file mode" "$(stat -c %a "$work/key.pem")" 600
same "public key text" "$public" "$(openssl pkey -in "$work/key.pem" -pubout -outform DER | base64 -w0)"
cp "$work/key.pem" "$work/key.copy"
check "keygen never overwrites" 1 "$native" keygen "$work/key.pem"
cmp -s "$work/key.pem" "$work/key.copy" || { echo "FAIL: the key file was changed"; failures=$((failures + 1)); }

# sign and verify, natively.
check "sign" 0 "$native" sign --key "$work/key.pem" --name "$name" --version 1.6 "$work/app.exe"
fragment=$(cat "$work/out")
url="http://example.com/app-1.6.exe$fragment"
check "verify as signed" 0 "$native" verify --public-key "$public" --name "$name" --version 1.6 --url "$url" "$work/app.exe"
check "verify another version" 1 "$native" verify --public-key "$public" --name "$name" --version 1.60 --url "$url" "$work/app.exe"
check "verify another name" 1 "$native" verify --public-key "$public" --name 其它软件 --version 1.6 --url "$url" "$work/app.exe"
check "verify another file" 1 "$native" verify --public-key "$public" --name "$name" --version 1.6 --url "$url" "$work/other.exe"
check "verify without signature" 1 "$native" verify --public-key "$public" --name "$name" --version 1.6 \
  --url "${url%%&sig=*}" "$work/app.exe"
check "sign without version" 2 "$native" sign --key "$work/key.pem" --name "$name" "$work/app.exe"

# OpenSSL verifies the signature over the message: prefix, GBK name, version, file digest.
{
  printf 'Pellmar signed update 1\n'
  printf '%s' "$name" | iconv -f UTF-8 -t GBK
  printf '\n1.6\n%s' "$(sha256sum "$work/app.exe" | cut -c1-64)"
} >"$work/message"
signature_hex=$(printf '%s==' "${fragment##*&sig=}" | basenc --base64url -d 2>/dev/null | od -An -v -tx1 | tr -d ' \n')
printf 'asn1=SEQUENCE:sig\n[sig]\nr=INTEGER:0x%s\ns=INTEGER:0x%s\n' "${signature_hex:0:64}" "${signature_hex:64:64}" \
  >"$work/sig.cnf"
openssl asn1parse -genconf "$work/sig.cnf" -out "$work/sig.der" -noout >/dev/null
openssl pkey -in "$work/key.pem" -pubout -out "$work/public.pem"
check "openssl verifies the signature" 0 openssl dgst -sha256 -verify "$work/public.pem" -signature "$work/sig.der" \
  "$work/message"

# A key that OpenSSL made signs as well.
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/openssl.pem" 2>/dev/null
check "sign with OpenSSL's key" 0 "$native" sign --key "$work/openssl.pem" --name "$name" --version 2.0 "$work/app.exe"
check "verify with OpenSSL's key" 0 "$native" verify \
  --public-key "$(openssl pkey -in "$work/openssl.pem" -pubout -outform DER | base64 -w0)" \
  --name "$name" --version 2.0 --url "http://h/a.exe$(cat "$work/out")" "$work/app.exe"

if [ -n "$windows" ]; then
  # shellcheck source=tools/wine-env.sh
  source "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine-env.sh"
  winpath() { printf 'Z:%s' "${1//\//\\}"; }
  run_windows() { wine "$windows" "$@"; }

  # A signature of the native tool (OpenSSL) verifies with CNG, and a changed one does not.
  check "windows verifies the native signature" 0 run_windows verify --public-key "$public" --name "$name" \
    --version 1.6 --url "$url" "$(winpath "$work/app.exe")"
  check "windows refuses another version" 1 run_windows verify --public-key "$public" --name "$name" \
    --version 1.7 --url "$url" "$(winpath "$work/app.exe")"

  # A key and a signature of the Windows tool (CNG) serve the native tool and OpenSSL.
  check "windows keygen" 0 run_windows keygen "$(winpath "$work/windows.pem")"
  windows_public=$(tr -d '\r' <"$work/out")
  same "windows public key text" "$windows_public" \
    "$(openssl pkey -in "$work/windows.pem" -pubout -outform DER | base64 -w0)"
  check "windows sign" 0 run_windows sign --key "$(winpath "$work/windows.pem")" --name "$name" --version 1.6 \
    "$(winpath "$work/app.exe")"
  windows_url="http://example.com/app-1.6.exe$(tr -d '\r' <"$work/out")"
  check "native verifies the windows signature" 0 "$native" verify --public-key "$windows_public" --name "$name" \
    --version 1.6 --url "$windows_url" "$work/app.exe"
  check "native refuses it for another key" 1 "$native" verify --public-key "$public" --name "$name" \
    --version 1.6 --url "$windows_url" "$work/app.exe"
  check "native signs with the windows key" 0 "$native" sign --key "$work/windows.pem" --name "$name" \
    --version 1.6 "$work/app.exe"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all signing checks passed"
