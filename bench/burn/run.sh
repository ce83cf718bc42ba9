#!/usr/bin/env bash
# The image of a 2 GB VIDEO_TS folder: through the engine (folder and DVD
# structure check, size computation, genisoimage, padding zeroed, libdvdread
# check, fsync, rename) beside genisoimage alone with the same arguments,
# genisoimage followed by an fsync of its image (the same durable result the
# engine gives) and cat of the same files (the floor: reading and writing the
# bytes once). Figures are ratios to genisoimage alone and to the durable
# genisoimage.
#
# The folder is a real DVD-Video: ten seconds of PAL DVD video encoded once,
# remuxed (no re-encoding) in a loop to 2 GB of MPEG program stream, then
# authored with dvdauthor. Disk use peaks near 4 GB (folder + one image);
# everything is removed at the end.
set -euo pipefail

build=${BENCH_BUILD:?BENCH_BUILD not set}
work=${BENCH_WORK:?BENCH_WORK not set}/burn
size_bytes=${HWE_BENCH_BYTES:-2147483648}
runs=${HWE_BENCH_RUNS:-15}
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
# The three commands, run in turns (the order rotating each round, so that
# none always follows the same one's writeback), each after sync and with
# no image in place; the median of the rounds is reported.
run_engine() { "$driver" --quiet "$work/src/VIDEO_TS" "$out" BENCH >/dev/null; }
run_genisoimage() {
  genisoimage -dvd-video -udf -input-charset utf-8 -V BENCH -o "$out" -- "$work/src" 2>/dev/null
}
# The same image made durable as the engine makes its own (the engine
# fsyncs before it renames): genisoimage, then an fsync of its output.
run_genisoimage_durable() { run_genisoimage && sync "$out"; }
run_cat() { (cd "$work/src/VIDEO_TS" && cat $(cat "$work/files.txt") > "$out"); }
names=(engine genisoimage genisoimage_durable cat)
rm -f "$work"/times.*
for ((round = 0; round <= runs; round++)); do
  for ((k = 0; k < ${#names[@]}; k++)); do
    name=${names[$(( (k + round) % ${#names[@]} ))]}
    rm -f "$out" "$out".*.part; sync
    t0=$(date +%s.%N)
    "run_$name"
    t1=$(date +%s.%N)
    # Round 0 warms the page cache and is not counted.
    [ "$round" -gt 0 ] && echo "$t0 $t1" | awk '{ printf "%.3f\n", $2 - $1 }' >> "$work/times.$name"
  done
done
rm -f "$out"

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peer=$(median "$work/times.genisoimage")
durable=$(median "$work/times.genisoimage_durable")
echo
echo "median seconds of $runs rounds, ratio to genisoimage alone and to genisoimage with its output fsynced:"
for name in "${names[@]}"; do
  m=$(median "$work/times.$name")
  printf '  %-20s %8.3f s   x %.3f   x %.3f durable   (runs: %s)\n' "$name" "$m" \
    "$(awk -v a="$m" -v b="$peer" 'BEGIN { print a / b }')" "$(awk -v a="$m" -v b="$durable" 'BEGIN { print a / b }')" \
    "$(tr '\n' ' ' < "$work/times.$name")"
done
