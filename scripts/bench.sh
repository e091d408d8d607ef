#!/usr/bin/env bash
# Builds and runs every benchmark with repetitions and prints each ratio (medians of the
# repetitions' CPU time, ours over its like-for-like reference measured in the same run)
# beside its target. Benchmarks are not part of scripts/test.sh: this only reports.
#   scripts/bench.sh [repetitions] [extra am4bench arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-5}
shift || true
bash "$root/scripts/build.sh" >/dev/null
out=$(mktemp /tmp/am4bench-XXXXXX.json)
trap 'rm -f "$out"' EXIT
"$root/build/bench/am4bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  --benchmark_out="$out" --benchmark_out_format=json "$@" >/dev/null
python3 - "$out" <<'EOF'
import json, sys

runs = json.load(open(sys.argv[1]))["benchmarks"]
median = {r["run_name"]: r for r in runs if r.get("aggregate_name") == "median"}

def time(name):
    r = median.get(name)
    return None if r is None else r["cpu_time"]

def counter(name, key):
    r = median.get(name)
    return None if r is None else r.get(key)

rows = [
    # (what, ours, reference, target: ours / reference at most)
    ("busy page vs bare Cairo (cached advances)", "BM_ViewPageOurs", "BM_ViewPageBareCairo", 1.5),
    ("text layout vs bare FreeType (glyph cache)", "BM_TextLayout", "BM_TextLayoutBareFreeType", 1.5),
    ("JPEG 1920x1080 vs libjpeg-turbo box, SIMD off", "BM_JpegOurs/1920/1080", "BM_LibjpegTurboNoSimd/1920/1080", 1.2),
    ("JPEG 1024x768 vs libjpeg-turbo box, SIMD off", "BM_JpegOurs/1024/768", "BM_LibjpegTurboNoSimd/1024/768", 1.2),
    ("JPEG 1920x1080 vs libjpeg-turbo box, SIMD on", "BM_JpegOurs/1920/1080", "BM_LibjpegTurboSimd/1920/1080", None),
    ("JPEG 1920x1080 vs libjpeg-turbo smoothing, SIMD off", "BM_JpegOurs/1920/1080", "BM_LibjpegTurboSmooth/1920/1080", None),
    ("full-screen Blt vs row copy", "BM_FlushFullScreen", "BM_FlushRowCopyReference", None),
    ("flush pass vs bare Cairo pass", "BM_FlushFullScreenPass", "BM_FlushBareCairoPass", None),
    ("advanced mode tab switch vs bare Cairo rows (1080p)", "BM_AdvancedTabSwitch", "BM_AdvancedRowsBareCairo", 2.0),
    ("advanced mode focus move vs bare Cairo rows (1080p)", "BM_AdvancedFocusMove", "BM_AdvancedRowsBareCairo", None),
]
print(f"{'measure':56} {'ours':>10} {'reference':>10} {'ratio':>7} {'target':>7}")
for what, ours, ref, target in rows:
    a, b = time(ours), time(ref)
    if a is None or b is None or b == 0:
        print(f"{what:56} {'-':>10} {'-':>10} {'-':>7}")
        continue
    ratio = a / b
    mark = "" if target is None else ("  ok" if ratio <= target else "  over")
    print(f"{what:56} {a:10.3f} {b:10.3f} {ratio:7.2f} {('<= %.2f' % target) if target else '':>7}{mark}")
focus = time("BM_FocusMoveTwoRows")
if focus is not None:
    unit = median["BM_FocusMoveTwoRows"]["time_unit"]
    print(f"{'focus move (target under 1 ms)':56} {focus:10.3f} {unit}")
model = time("BM_SetupEntryModelBeside")
for size in ("1024", "1080p"):
    r = median.get(f"BM_SetupFirstFrame{size}/manual_time")
    if r is None or model is None or model == 0:
        continue
    gui = r["real_time"] - model
    mark = "  ok" if gui / model <= 3.0 else "  over"
    print(f"{'first frame ' + size + ': GUI part vs setup-entry model work':56} {gui:10.3f} {model:10.3f} {gui / model:7.2f} {'<= 3.00':>7}{mark}")
for name, limit in (("BM_AdvancedFocusMove", 2.0), ("BM_AdvancedTabSwitch", 16.0)):
    t = time(name)
    if t is not None:
        unit = median[name]["time_unit"]
        mark = "  ok" if unit == "ms" and t < limit else "  over"
        print(f"{name + ' key to flushed frame (target under %g ms)' % limit:56} {t:10.3f} {unit}{mark}")
for name in ("BM_DemoBoard", "BM_GeneratedBoard/1", "BM_GeneratedBoard/10"):
    per = counter(name, "us_per_control")
    added = counter(name, "us_per_added_control")
    if per is not None:
        extra = f", {added:.2f} us per added control" if added is not None else ""
        print(f"{'setup entry ' + name:56} {per:10.2f} us per control{extra}")
EOF
