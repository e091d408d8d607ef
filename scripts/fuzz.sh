#!/usr/bin/env bash
# Fuzzes the parsers of outside input with libFuzzer (the targets of tests/fuzz/).
#
#   scripts/fuzz.sh TARGET [SECONDS] [RUNS]  one target (default 60 s; RUNS: stop after that
#                                            many executions instead, SECONDS is then the cap)
#   scripts/fuzz.sh all SECONDS [PARALLEL]   every target in turn (PARALLEL at once, 1 to 4;
#                                            FUZZ_RUNS=N stops each after N executions)
#   scripts/fuzz.sh list                     the targets
#
# The fuzz build is build-fuzz/ (clang, AM4_FUZZ=ON). Each target's corpus grows in
# build-fuzz/fuzz-corpus/TARGET, starting from the build's seeds and the target's regression
# inputs (tests/fuzz/regressions/TARGET); a finding is written to build-fuzz/fuzz-findings/
# TARGET/ and replays with build/tests/fuzz/fuzz_TARGET FILE. Per target the script prints
# executions, executions per second, coverage (cov: edges, ft: features) and findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-fuzz"
targets=(boot_bmp config_strings device_path_text fv gui_bmp hii_package_list ifr jpeg_gui jpeg_logo
         load_option nvar_defaults png setup_data truetype user_defaults)

if [ "${1:-}" = "" ]; then
  sed -n '2,12p' "$0"
  exit 2
fi
if [ "$1" = "list" ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi

# clang and libFuzzer's runtime (Debian: the clang package brings libclang-rt-*-dev).
need_fuzzer() {
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer -o /dev/null - >/dev/null 2>&1
}
if ! command -v clang++ >/dev/null 2>&1 || ! need_fuzzer; then
  echo "installing clang and the libFuzzer runtime"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  version=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)
  apt-get install -y -qq --no-install-recommends clang ${version:+libclang-rt-$version-dev} ||
    apt-get install -y -qq --no-install-recommends clang
  need_fuzzer || { echo "libFuzzer is not available" >&2; exit 1; }
fi

bash "$root/scripts/deps.sh"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DAM4_FUZZ=ON -DAM4_BENCH=OFF >/dev/null
fi
cmake --build "$dir" --target fuzz_targets -j "${AM4_JOBS:-$(nproc)}" >/dev/null

# Runs one target; prints "TARGET EXECUTIONS EXEC/S COV FT FINDINGS".
run_target() {
  local target=$1 seconds=$2 runs=${3:-}
  local corpus="$dir/fuzz-corpus/$target" findings="$dir/fuzz-findings/$target"
  local log="$dir/fuzz-logs/$target.log"
  mkdir -p "$corpus" "$findings" "$dir/fuzz-logs"
  # Leaks of the driver are found by the targets themselves (every pool block is accounted
  # for after each run); the sanitizer's leak scan per run would cost most of the time, so it
  # is left to the replay tests.
  # A small quarantine keeps several fuzzers within a shared machine's memory; the time-out is
  # generous because a loaded machine stalls processes for minutes.
  local args=(-max_total_time="$seconds" -detect_leaks=0 -rss_limit_mb=1536 -malloc_limit_mb=768 -timeout=600
              -print_final_stats=1 -artifact_prefix="$findings/")
  [ -n "$runs" ] && args+=(-runs="$runs")
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:quarantine_size_mb=16:malloc_context_size=8 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/tests/fuzz/fuzz_$target" "${args[@]}" "$corpus" "$dir/fuzz-seeds/$target" \
    "$root/tests/fuzz/regressions/$target" >"$log" 2>&1 || true
  local execs rate cov ft found
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  found=$(find "$findings" -type f | wc -l)
  printf '%-18s %12s %9s %7s %7s %8s\n' "$target" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$found"
}

header() { printf '%-18s %12s %9s %7s %7s %8s\n' target executions exec/s cov ft findings; }

if [ "$1" = "all" ]; then
  seconds=${2:?"scripts/fuzz.sh all SECONDS [PARALLEL]"}
  parallel=${3:-1}
  [ "$parallel" -lt 1 ] && parallel=1
  [ "$parallel" -gt 4 ] && parallel=4
  header
  for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 1; done
    run_target "$target" "$seconds" "${FUZZ_RUNS:-}" &
  done
  wait
  exit 0
fi

target=$1
printf '%s\n' "${targets[@]}" | grep -qx "$target" || { echo "unknown target: $target" >&2; exit 2; }
header
run_target "$target" "${2:-60}" "${3:-}"
