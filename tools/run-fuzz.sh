#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a few seconds, so that they
# keep building and a crash that is easy to find is found. The number of inputs each ran is
# printed. Usage: tools/run-fuzz.sh [SECONDS_EACH] (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-4}"
build=build/fuzz
cmake -S fuzz -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "${LOOKBACK_FUZZ_JOBS:-2}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
targets=(gif_fuzz image_fuzz gif_player_fuzz promo_list_fuzz script_parse_fuzz template_fuzz)
# All at once: each has its few seconds of the clock, side by side.
declare -A pids
for target in "${targets[@]}"; do
  options=(-max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 -timeout=10)
  # The targets that run in a world keep it (and its log) from input to input.
  case "$target" in gif_player_fuzz | template_fuzz) options+=(-detect_leaks=0) ;; esac
  mkdir -p "$work/$target"
  "$build/$target" "${options[@]}" -artifact_prefix="$work/$target/" "$work/$target" \
    >"$work/$target.log" 2>&1 &
  pids[$target]=$!
done
failed=0
for target in "${targets[@]}"; do
  if ! wait "${pids[$target]}"; then
    cat "$work/$target.log"
    echo "fuzz: $target failed" >&2
    failed=1
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
  echo "fuzz: $target ran ${runs:-?} inputs in ${seconds} s"
done
exit "$failed"
