#!/usr/bin/env bash
# The image of a 2 GB VIDEO_TS folder: through the engine (folder check,
# genisoimage, libdvdread check, rename) beside genisoimage alone with the
# same arguments and beside cat of the same files (the floor: reading and
# writing the bytes once). Figures are ratios to genisoimage alone.
#
# The folder is a real DVD-Video: ten seconds of PAL DVD video encoded once,
# remuxed (no re-encoding) in a loop to 2 GB of MPEG program stream, then
# authored with dvdauthor. Disk use peaks near 4 GB (folder + one image);
# everything is removed at the end.
set -euo pipefail

build=${BENCH_BUILD:?BENCH_BUILD not set}
work=${BENCH_WORK:?BENCH_WORK not set}/burn
size_bytes=${HWE_BENCH_BYTES:-2147483648}
runs=${HWE_BENCH_RUNS:-5}
driver="$build/bin/hwe_bench_image"
[ -x "$driver" ] || { echo "missing $driver (build with the benchmarks)"; exit 1; }

rm -rf "$work"
mkdir -p "$work/src"
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "making a $((size_bytes >> 20)) MiB VIDEO_TS folder..."
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=720x576:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=48000 -t 10 -target pal-dvd clip.mpg
ffmpeg -nostdin -loglevel error -y -stream_loop -1 -i clip.mpg -c copy -f dvd \
  -fs "$size_bytes" long.mpg
rm clip.mpg
VIDEO_FORMAT=PAL dvdauthor -o src -t long.mpg >/dev/null 2>&1
VIDEO_FORMAT=PAL dvdauthor -o src -T >/dev/null 2>&1
rm long.mpg
du -sh src/VIDEO_TS | sed 's/^/folder: /'
ls src/VIDEO_TS > files.txt

out="$work/out.iso"
hyperfine --style basic --runs "$runs" --warmup 1 \
  --prepare "rm -f '$out' '$out.part'; sync" \
  --export-csv "$work/times.csv" \
  -n engine "'$driver' --quiet '$work/src/VIDEO_TS' '$out' BENCH" \
  -n genisoimage "genisoimage -dvd-video -udf -input-charset utf-8 -V BENCH -o '$out' -- '$work/src' 2>/dev/null" \
  -n cat "cd '$work/src/VIDEO_TS' && cat \$(cat '$work/files.txt') > '$out'"

echo
echo "median seconds and ratio to genisoimage alone ($runs runs each):"
awk -F, 'NR > 1 { name[NR] = $1; med[NR] = $4; if ($1 == "genisoimage") peer = $4 }
  END { for (i = 2; i <= NR; i++) printf "  %-12s %8.3f s   x %.3f\n", name[i], med[i], med[i] / peer }' \
  "$work/times.csv"
