#!/usr/bin/env bash
# Bitmap subtitle streams: korvel's conversion pass (korvel-cli subtitle
# export) side by side with FFmpeg on the same two-hour files, peak memory,
# the preview latency inside a running process, and the pixel check against
# FFmpeg's own overlay. Env: BENCH_BUILD, BENCH_WORK; build/bin on PATH.
set -euo pipefail
work="${BENCH_WORK:-/tmp}/bitmap"
mkdir -p "$work"
cd "$work"

echo "--- media (generated once, kept in $work)"
# 2000 DVD subtitles over two hours (one every 3.6 s, 2.5 s each) on a
# 720x576, 25 fps MPEG-2 video, in Matroska and in a VOB. A VOB carries no
# subtitle canvas size (the disc's IFO does): the re-encoding peer is told it.
for c in mkv vob; do
  f="two-hours.$c"
  [ -s "$f" ] || make-subtitle-media --codec dvd --container "$c" --count 2000 --first 500 \
      --period 3600 --length 2500 "$f"
  echo "$f: $(du -m "$f" | cut -f1) MB"
done
for plan in "dvd mkv" "dvb ts" "pgs m2ts"; do
  set -- $plan
  f="peer-$1.$2"
  [ -s "$f" ] || make-subtitle-media --codec "$1" --container "$2" --count 3 "$f" >/dev/null
done

echo
echo "--- peer check: the subtitle at its reported place on the frame vs FFmpeg's [0:v][0:s]overlay"
for f in peer-dvd.mkv peer-dvb.ts peer-pgs.m2ts; do
  ffmpeg -v error -i "$f" -filter_complex "[0:v]format=rgb24[v]" -map "[v]" -ss 1.2 -frames:v 1 -y "$f.plain.png"
  ffmpeg -v error -i "$f" -filter_complex "[0:v]format=rgb24[v];[v][0:s]overlay=format=rgb[o]" -map "[o]" \
      -ss 1.2 -frames:v 1 -y "$f.overlay.png"
  printf '%-14s ' "$f:"
  bitmap-overlay-check "$f" 1 1200 "$f.plain.png" "$f.overlay.png" || true
done

mean() { # hyperfine CSV (command,mean,...), command name -> mean seconds
  awk -F, -v n="$2" '$1 == n { print $2 }' "$1"
}

echo
echo "--- conversion pass over 2000 subtitles (whole process; mean of hyperfine runs)"
for c in mkv vob; do
  f="two-hours.$c"
  rm -rf "out-$c"
  hyperfine -N --warmup 1 --runs 7 --export-csv "times-$c.csv" \
    -n export-dry-run "korvel-cli subtitle export $f --stream 1 --output-size 720x576 --dry-run out-$c" \
    -n ffmpeg-demux "ffmpeg -v error -i $f -map 0:s:0 -c:s copy -f null -" \
    -n ffmpeg-reencode "ffmpeg -v error -canvas_size 720x576 -i $f -map 0:s:0 -c:s dvdsub -f null -" >/dev/null
  hyperfine -N --runs 3 --prepare "rm -rf out-$c" --export-csv "save-$c.csv" \
    -n export-save "korvel-cli subtitle export $f --stream 1 --output-size 720x576 out-$c" >/dev/null
  dry=$(mean "times-$c.csv" export-dry-run)
  demux=$(mean "times-$c.csv" ffmpeg-demux)
  reenc=$(mean "times-$c.csv" ffmpeg-reencode)
  save=$(mean "save-$c.csv" export-save)
  awk -v f="$f" -v dry="$dry" -v demux="$demux" -v reenc="$reenc" -v save="$save" 'BEGIN {
    printf "%s:\n", f
    printf "  export --dry-run      %7.3f s   %.2f x demux floor   %.2f x re-encode\n", dry, dry / demux, dry / reenc
    printf "  ffmpeg demux (floor)  %7.3f s\n", demux
    printf "  ffmpeg re-encode      %7.3f s   %.2f x demux floor\n", reenc, reenc / demux
    printf "  export (saving PNGs)  %7.3f s   %.2f x demux floor\n", save, save / demux
  }'
done

echo
echo "--- peak memory (GNU time %M, KB)"
for c in mkv vob; do
  f="two-hours.$c"
  d=$(/usr/bin/time -f %M korvel-cli subtitle export "$f" --stream 1 --output-size 720x576 --dry-run out-$c 2>&1 >/dev/null | tail -n 1)
  s=$(rm -rf out-$c; /usr/bin/time -f %M korvel-cli subtitle export "$f" --stream 1 --output-size 720x576 out-$c 2>&1 >/dev/null | tail -n 1)
  m=$(/usr/bin/time -f %M ffmpeg -v error -i "$f" -map 0:s:0 -c:s copy -f null - 2>&1 | tail -n 1)
  r=$(/usr/bin/time -f %M ffmpeg -v error -canvas_size 720x576 -i "$f" -map 0:s:0 -c:s dvdsub -f null - 2>&1 | tail -n 1)
  echo "$f: export --dry-run $d, export $s, ffmpeg demux $m, ffmpeg re-encode $r"
done

echo
echo "--- preview inside a running process (two-hours.mkv)"
bitmap-preview-latency two-hours.mkv 1 500
