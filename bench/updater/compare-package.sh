#!/usr/bin/env bash
# Installing a package of FILES files (of 100 KB each: 2,000 make 200 MB) as the updater does it
# (unpack into the staging folder, then the journal's moves over an installed older version,
# then the commit) against a plain copy of the same folder (cp -r), in one run; prints both
# times, their ratio and the installer's peak memory. Run it with two sizes to see that the
# memory does not grow with the package.
#   bench/updater/compare-package.sh BUILD_DIR [FILES] [RUNS]
# BUILD_DIR is a native build holding package_install_bench and pellmar-tool. The folders live
# in a temporary directory (on /dev/shm when present, so that the disk does not decide the
# figures) and are removed afterwards.
set -euo pipefail
build=${1:?usage: compare-package.sh BUILD_DIR [FILES] [RUNS]}
count=${2:-2000}
runs=${3:-3}
bench=$(find "$build" -name package_install_bench -type f -perm -u+x | head -n1)
tool=$(find "$build" -name pellmar-tool -type f -perm -u+x | head -n1)
base=${PELLMAR_BENCH_TMP:-$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$base/pellmar-package-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The new version: FILES files in 20 folders, random bytes (which a cabinet cannot shrink).
mkdir -p "$work/new"
for ((i = 0; i < count; i++)); do
  dir="$work/new/part$((i % 20))"
  mkdir -p "$dir"
  head -c 102400 /dev/urandom >"$dir/file$i.bin"
done
"$tool" pack "$work/new" "$work/new.cab" >/dev/null
echo "package: $(du -sm "$work/new.cab" | cut -f1) MB for $count files"

for ((run = 1; run <= runs; run++)); do
  # The installed older version: the same names with other bytes.
  rm -rf "$work/program" "$work/copy"
  cp -r "$work/new" "$work/program"
  find "$work/program" -type f -exec sh -c 'printf old >>"$1"' _ {} \;
  sync
  copy_start=$(date +%s%N)
  cp -r "$work/new" "$work/copy"
  copy_ms=$((($(date +%s%N) - copy_start) / 1000000))
  install=$("$bench" "$work/new.cab" "$work/program")
  install_ms=$(echo "$install" | sed -E 's/.*: ([0-9]+) ms.*/\1/')
  ratio=$(awk -v a="$install_ms" -v b="$copy_ms" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }')
  echo "run $run: plain copy $copy_ms ms; install $install; ratio $ratio"
  cmp -s "$work/new/part0/file0.bin" "$work/program/part0/file0.bin" || { echo "the install is not the new version"; exit 1; }
done
