#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one briefly (FUZZ_SECONDS, 20 by default)
# from the seeds in tools/fuzz/seeds. Exits non-zero when a target crashes or a sanitizer
# reports. The corpus grows in build/fuzz/corpus and is kept between runs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${FUZZ_SECONDS:-20}
build=$root/build/fuzz

CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELLMAR_FUZZ=ON -DPELLMAR_BUILD_TESTS=OFF -DPELLMAR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j 2 --target pellmar_fuzzers

for target in fuzz_text_between fuzz_split fuzz_base64 fuzz_decipher fuzz_signed_update fuzz_profile \
    fuzz_server_query fuzz_http_response fuzz_command_line fuzz_checkin_header; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  seeds=()
  seedDir=$root/tools/fuzz/seeds/${target#fuzz_}
  if [ -d "$seedDir" ]; then seeds=("$seedDir"); fi
  echo "--- $target, $seconds s"
  log=$build/$target.log
  # libFuzzer writes crash files into the working directory: keep them in the build.
  if ! (cd "$build" && "$build/tools/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
          "$corpus" "${seeds[@]}" >"$log" 2>&1); then
    cat "$log"
    echo "fuzz smoke: $target failed (crash input in $build)"
    exit 1
  fi
  tail -n 1 "$log"
done
echo "fuzz smoke: no crash"
