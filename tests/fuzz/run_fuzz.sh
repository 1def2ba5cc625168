#!/usr/bin/env bash
# Builds the fuzz targets of this folder with clang into a build folder of their own and runs each for a
# bounded time. Usage: run_fuzz.sh [BUILD_FOLDER]   (default: build-fuzz in the repository)
# Environment: TESSARO_FUZZ_SECONDS per target (default 60); TESSARO_FUZZ_TARGETS, names to run (default all).
# A crash leaves its input as BUILD_FOLDER/crash-<target>-* and makes the run fail.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build-fuzz}
seconds=${TESSARO_FUZZ_SECONDS:-60}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$build" -j "$(nproc)"

status=0
for target in "$build"/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name=${target##*/fuzz_}
  if [ -n "${TESSARO_FUZZ_TARGETS:-}" ] && [[ " $TESSARO_FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$build/crash-$name-")
  [ -f "$here/$name.dict" ] && args+=(-dict="$here/$name.dict")
  if [ -f "$here/$name.options" ]; then
    read -r -a extra < "$here/$name.options"
    args+=("${extra[@]}")
  fi
  dirs=("$corpus")
  [ -d "$here/seeds/$name" ] && dirs+=("$here/seeds/$name")
  echo "== fuzz_$name for ${seconds}s"
  if ! "$target" "${args[@]}" "${dirs[@]}"; then
    echo "fuzz_$name FAILED (see $build/crash-$name-*)" >&2
    status=1
  fi
done
exit $status
