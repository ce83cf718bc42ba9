#!/usr/bin/env bash
# Bitmap subtitle streams: korvel's conversion pass (korvel-cli subtitle
# export) side by side with FFmpeg on the same two-hour files (2,000 and
# 20,000 subtitles), the pass's own work with start-ups taken off, the pass
# inside one process beside its decoding and interface floors, peak memory,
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
# 20,000 DVD subtitles over the same two hours (one every 360 ms, 250 ms each).
[ -s dense.mkv ] || make-subtitle-media --codec dvd --container mkv --count 20000 --first 500 \
    --period 360 --length 250 dense.mkv
echo "dense.mkv: $(du -m dense.mkv | cut -f1) MB"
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
echo "--- export on every core: --jobs 1 against the default (medians of 5 alternating rounds, seconds)"
# The pass stays on one thread; the PNGs are encoded and written by the
# writers. Goal: the default at least 0.5 x min(cores, 8) times faster than
# --jobs 1, the files byte-identical. The floor beside it: the pass alone
# (--dry-run), which no number of writers takes off.
cores=$(nproc)
goal=$(awk -v c="$cores" 'BEGIN { printf "%.1f", 0.5 * (c < 8 ? c : 8) }')
now() { date +%s.%N; }
printf '%-14s %-9s %9s %9s %9s %9s %8s %6s %s\n' file output jobs-1 range every-core range speed-up goal files
for run in "two-hours.mkv 720x576" "two-hours.mkv 1280x720" "two-hours.mkv 360x288"; do
  set -- $run
  f=$1 size=$2
  one=() all=() dry=()
  for round in 1 2 3 4 5; do
    for jobs in 1 all dry; do
      rm -rf "out-jobs-$jobs"
      opt=(--jobs "$cores")
      [ "$jobs" = 1 ] && opt=(--jobs 1)
      [ "$jobs" = dry ] && opt=(--dry-run)
      t0=$(now)
      korvel-cli subtitle export "$f" --stream 1 --output-size "$size" "${opt[@]}" "out-jobs-$jobs" >/dev/null 2>&1
      t=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print b - a }')
      case $jobs in 1) one+=("$t") ;; all) all+=("$t") ;; dry) dry+=("$t") ;; esac
    done
  done
  same=identical
  diff -r out-jobs-1 out-jobs-all >/dev/null || same=DIFFER
  stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f %.3f-%.3f", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
  read -r m1 r1 <<<"$(stats "${one[@]}")"
  read -r ma ra <<<"$(stats "${all[@]}")"
  read -r md rd <<<"$(stats "${dry[@]}")"
  awk -v f="$f" -v size="$size" -v m1="$m1" -v r1="$r1" -v ma="$ma" -v ra="$ra" -v md="$md" -v goal="$goal" \
      -v same="$same" 'BEGIN {
    printf "%-14s %-9s %9.3f %9s %9.3f %9s %7.2fx %5sx %s (pass alone %.3f s)\n", f, size, m1, r1, ma, ra, m1 / ma, goal, same, md
  }'
  rm -rf out-jobs-1 out-jobs-all out-jobs-dry
done
echo "every-core: --jobs $cores (the default on this machine)"

echo
echo "--- the pass's own work: start-ups taken off (mean of hyperfine runs, seconds)"
# Each tool's start-up is the same command stopped after the first moments
# of the file (korvel: --duration 0.001; FFmpeg: -t 0.001): loading,
# probing, opening the stream. net = whole - start-up; per subtitle = (net -
# FFmpeg's net) / subtitles, the work FFmpeg's demux does not do. Goals: at
# most 5 us a subtitle at the source size, scaled output at most 2x that,
# the 20,000-subtitle pass within 1.3x FFmpeg's demux as whole processes.
printf '%-14s %-9s %8s %8s %8s %8s %8s %7s %7s %9s %7s\n' file output korvel k-start ffmpeg f-start cat-floor \
  whole-x net-x us/subtitle scaled-x
for media in "two-hours.mkv 2000" "dense.mkv 20000"; do
  set -- $media
  f=$1 count=$2
  hyperfine -N --warmup 1 --runs 7 --export-csv "net-$f.csv" \
    -n k720x576 "korvel-cli subtitle export $f --stream 1 --output-size 720x576 --dry-run out-net" \
    -n k1280x720 "korvel-cli subtitle export $f --stream 1 --output-size 1280x720 --dry-run out-net" \
    -n k360x288 "korvel-cli subtitle export $f --stream 1 --output-size 360x288 --dry-run out-net" \
    -n kstart "korvel-cli subtitle export $f --stream 1 --output-size 720x576 --dry-run --duration 0.001 out-net" \
    -n ffmpeg "ffmpeg -v error -i $f -map 0:s:0 -c:s copy -f null -" \
    -n fstart "ffmpeg -v error -i $f -map 0:s:0 -c:s copy -t 0.001 -f null -" \
    -n cat "cat $f" >/dev/null
  ks=$(mean "net-$f.csv" kstart); ff=$(mean "net-$f.csv" ffmpeg); fs=$(mean "net-$f.csv" fstart)
  ct=$(mean "net-$f.csv" cat); base=$(mean "net-$f.csv" k720x576)
  for size in 720x576 1280x720 360x288; do
    k=$(mean "net-$f.csv" "k$size")
    awk -v f="$f" -v size="$size" -v k="$k" -v ks="$ks" -v ff="$ff" -v fs="$fs" -v ct="$ct" -v n="$count" \
        -v base="$base" 'BEGIN {
      per = ((k - ks) - (ff - fs)) / n * 1e6
      baseper = ((base - ks) - (ff - fs)) / n * 1e6
      printf "%-14s %-9s %8.3f %8.3f %8.3f %8.3f %8.3f %7.2f %7.2f %9.1f %7.2f\n", f, size, k, ks, ff, fs, ct,
        k / ff, (k - ks) / (ff - fs), per, (baseper > 0 ? per / baseper : 0)
    }'
  done
done

echo
echo "--- dense.mkv as whole processes: the pass against FFmpeg's demux (medians of 11 alternating rounds, seconds)"
# Goal: the pass (export --dry-run at the source size) within 1.6x FFmpeg's
# demux of the stream.
pass=() demux=()
for round in $(seq 11); do
  t0=$(now)
  korvel-cli subtitle export dense.mkv --stream 1 --output-size 720x576 --dry-run out-whole >/dev/null 2>&1
  t1=$(now)
  ffmpeg -v error -i dense.mkv -map 0:s:0 -c:s copy -f null - >/dev/null 2>&1
  t2=$(now)
  pass+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  demux+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }')")
done
read -r mp rp <<<"$(stats "${pass[@]}")"
read -r mf rf <<<"$(stats "${demux[@]}")"
awk -v mp="$mp" -v rp="$rp" -v mf="$mf" -v rf="$rf" 'BEGIN {
  printf "export --dry-run %.3f (%s), ffmpeg demux %.3f (%s): %.2fx (goal <= 1.6x)\n", mp, rp, mf, rf, mp / mf
}'

echo
echo "--- the pass inside one process, dense.mkv (medians of 7 alternating rounds; no start-up on either side)"
# Beside korvel's work per subtitle above FFmpeg's demux: the two floors
# below it that no pass over this interface can avoid, FFmpeg's own decoding
# of the subtitle and the bytes the interface moves (the engine's 32-bit
# rectangle, then the new image of the output's share), with the moves in a
# loop of their own (floors-us) and inside the decoding loop, where they
# share the caches with FFmpeg's work as in a pass (in-loop-us).
printf '%-9s %-8s %10s %9s %9s %10s %8s %10s %8s %5s\n' output box korvel-us decode-us iface-us floors-us "x-floors" \
  in-loop-us x-in-loop goal
for size in 720x576 1280x720 360x288; do
  r=$(bitmap-pass-inprocess dense.mkv 1 "$size" 7 | sed -n 's/^result //p')
  get() { echo "$r" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
  awk -v size="$size" -v box="$(get box)" -v k="$(get us_over_demux)" -v d="$(get us_decoding)" \
      -v f="$(get us_interface_floor)" -v t="$(get us_decoding_with_copies)" 'BEGIN {
    printf "%-9s %-8s %10.2f %9.2f %9.2f %10.2f %7.2fx %10.2f %7.2fx %5s\n", size, box, k, d, f, d + f, k / (d + f), t,
      k / t, "1.3x"
  }'
done
echo "korvel-us: the pass less FFmpeg's demux, a subtitle; floors-us: decoding + the interface's moves, the least"
echo "any pass over this interface spends above the demux; in-loop-us: the same least with the moves made inside"
echo "the decoding loop; x-floors, x-in-loop: the pass over each (goal: at most 1.3x)"
# Passes back to back in one process, nothing between them: each must cost
# what the first costs (the images' memory is recycled by the library, not
# trimmed from the heap and faulted in again around every image).
for size in 720x576 360x288; do
  bitmap-pass-inprocess dense.mkv 1 "$size" 6 pass | awk -v size="$size" '
    { t[NR] = $(NF - 1) }
    END {
      n = 0; for (i = 2; i <= NR; ++i) later[++n] = t[i]
      for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (later[j] < later[i]) { x = later[i]; later[i] = later[j]; later[j] = x }
      m = later[int((n + 1) / 2)]
      printf "passes back to back, %s: first %.3f s, later %.3f s (median of %d, %.3f-%.3f): %.2f x the first (goal <= 1.2)\n",
        size, t[1], m, n, later[1], later[n], m / t[1]
    }'
done
# The one step of korvel's own that touches every pixel: the new image with
# the transparency rule (alpha 0 gives 0; alpha 1 goes to the painter),
# against a plain copy of the same rectangle.
r=$(bitmap-render-step 432x72 | sed -n 's/^result //p')
get() { echo "$r" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
echo "korvel's render step alone, 432x72: $(get render_us) us a subtitle against $(get copy_us) us for a plain copy:"
echo "the transparency rule over every pixel and the image object cost $(get rule_us) us, which the floors above do not count"

echo
echo "--- peak memory (GNU time %M, KB)"
for f in two-hours.mkv two-hours.vob dense.mkv; do
  c=${f%.*}
  d=$(/usr/bin/time -f %M korvel-cli subtitle export "$f" --stream 1 --output-size 720x576 --dry-run out-$c 2>&1 >/dev/null | tail -n 1)
  s=$(rm -rf out-$c; /usr/bin/time -f %M korvel-cli subtitle export "$f" --stream 1 --output-size 720x576 out-$c 2>&1 >/dev/null | tail -n 1)
  m=$(/usr/bin/time -f %M ffmpeg -v error -i "$f" -map 0:s:0 -c:s copy -f null - 2>&1 | tail -n 1)
  r=$(/usr/bin/time -f %M ffmpeg -v error -canvas_size 720x576 -i "$f" -map 0:s:0 -c:s dvdsub -f null - 2>&1 | tail -n 1)
  echo "$f: export --dry-run $d, export $s, ffmpeg demux $m, ffmpeg re-encode $r"
  rm -rf "out-$c"
done

echo
echo "--- preview inside a running process (two-hours.mkv)"
bitmap-preview-latency two-hours.mkv 1 500
