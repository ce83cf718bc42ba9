#!/usr/bin/env bash
# External subtitle files, side by side with FFmpeg reading (and writing)
# the same file and cat reading it (the floor), on generated SubRip and Sub
# Station Alpha files of 200,000 cues:
#  - load, detection and end time: korvel-cli subtitle info FILE
#    against FFmpeg only reading it (ffmpeg -i FILE -map 0 -c copy -f null -),
#    FFmpeg reading and writing it (-f srt -y /dev/null) and cat FILE;
#  - conversion of the whole time line: korvel-cli subtitle to-srt FILE OUT
#    against ffmpeg -i FILE -y OUT.srt;
#  - peak memory of each (GNU time, %M);
#  - the lookup sweep through one facade (one query every 40 ms, then with
#    a jump back every 100 queries, then one query a cue in order and
#    shuffled), at 50,000, 200,000 and 1,000,000 cues;
#  - the floors this machine sets, beside the figures: for the shuffled
#    lookups, the forward lookup plus one dependent random read over as much
#    memory as the lines and the lookup index take (a pointer chase in the
#    sweep program); for the memory, the file plus the record's pointer a
#    line.
# Figures are ratios against the peers of the same run, gathered in one
# table at the end.
set -euo pipefail
build=${BENCH_BUILD:-build}
work=${BENCH_WORK:-/tmp}/subtitles
mkdir -p "$work/200k" "$work/50k" "$work/1m"
export PATH="$build/bin:$PATH"
runs=${BENCH_RUNS:-5}

subtitle_bench_gen "$work/200k" 200000
subtitle_bench_gen "$work/50k" 50000
subtitle_bench_gen "$work/1m" 1000000
floor_kb=$(/usr/bin/time -f %M korvel-cli subtitle info /dev/null 2>&1 >/dev/null | tail -n 1 || true)
table=()
row() { table+=("$(printf '%-50s %12s %12s %10s %9s %s' "$@")"); }
row "figure" "korvel" "peer" "floor" "ratio" "goal"

# hyperfine CSV: command,mean,stddev,median,user,system,min,max. The
# median of the wall time, and the processor time (user + system), which a
# busy machine disturbs less.
median() { awk -F, -v row="$2" 'NR == row + 1 { print $4 }' "$1"; }
cpu() { awk -F, -v row="$2" 'NR == row + 1 { print $5 + $6 }' "$1"; }
peak_kb() { # the peak resident size of a command, in KiB
  local out
  out=$(mktemp)
  /usr/bin/time -f %M -o "$out" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$out"
  rm -f "$out"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

for kind in srt ssa; do
  file="$work/200k/cues.$kind"
  size_kb=$(( $(stat -c %s "$file") / 1024 ))
  cues=$(grep -c -- '-->\|^Dialogue:' "$file" || true)
  echo
  echo "--- $kind: $file ($size_kb KiB, $cues cues)"

  csv="$work/info-$kind.csv"
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$csv" \
    "korvel-cli subtitle info $file" \
    "ffmpeg -v error -i $file -f srt -y /dev/null" \
    "cat $file" \
    "ffmpeg -v error -i $file -map 0 -c copy -f null -" >/dev/null
  k=$(median "$csv" 1); f=$(median "$csv" 2); c=$(median "$csv" 3); r=$(median "$csv" 4)
  kc=$(cpu "$csv" 1); fc=$(cpu "$csv" 2); cc=$(cpu "$csv" 3); rc=$(cpu "$csv" 4)
  echo "load + detection + end time (korvel-cli subtitle info): ${k}s (cpu ${kc}s)"
  echo "  ffmpeg only reading: ${r}s (cpu ${rc}s)   reading and writing: ${f}s (cpu ${fc}s)   cat: ${c}s (cpu ${cc}s)"
  echo "  ffmpeg reading / korvel = $(ratio "$r" "$k")x wall, $(ratio "$rc" "$kc")x cpu (goal >= 20)   korvel / cat = $(ratio "$k" "$c")x"
  row "$kind info vs ffmpeg reading (s)" "$k" "$r" "$c" "$(ratio "$r" "$k")x" ">= 20x"
  row "$kind info vs ffmpeg reading, cpu (s)" "$kc" "$rc" "$cc" "$(ratio "$rc" "$kc")x" ">= 20x"
  echo "  ffmpeg per cue: $(awk -v f="$f" -v n="$cues" 'BEGIN { printf "%.2f", f / n * 1e6 }') us   korvel per cue: $(awk -v f="$k" -v n="$cues" 'BEGIN { printf "%.2f", f / n * 1e6 }') us"

  csv="$work/convert-$kind.csv"
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$csv" \
    "korvel-cli subtitle to-srt $file $work/korvel-$kind.srt" \
    "ffmpeg -v error -i $file -y $work/ffmpeg-$kind.srt" >/dev/null
  k=$(median "$csv" 1); f=$(median "$csv" 2)
  kc=$(cpu "$csv" 1); fc=$(cpu "$csv" 2)
  echo "conversion of the whole time line (korvel-cli subtitle to-srt): ${k}s (cpu ${kc}s)   ffmpeg: ${f}s (cpu ${fc}s)"
  echo "  ffmpeg / korvel = $(ratio "$f" "$k")x wall, $(ratio "$fc" "$kc")x cpu (goal >= 5)"
  row "$kind to-srt vs ffmpeg converting (s)" "$k" "$f" "-" "$(ratio "$f" "$k")x" ">= 5x"
  blocks_k=$(grep -c -- '-->' "$work/korvel-$kind.srt" || true)
  blocks_f=$(grep -c -- '-->' "$work/ffmpeg-$kind.srt" || true)
  same=no
  if diff -q <(grep -v '^[0-9]*$' "$work/korvel-$kind.srt") <(grep -v '^[0-9]*$' "$work/ffmpeg-$kind.srt" | tr -d '\r') >/dev/null; then
    same=yes
  fi
  echo "  blocks written: korvel $blocks_k, ffmpeg $blocks_f; same times and texts: $same"

  mi=$(peak_kb korvel-cli subtitle info "$file")
  mc=$(peak_kb korvel-cli subtitle to-srt "$file" "$work/korvel-$kind.srt")
  mf=$(peak_kb ffmpeg -v error -i "$file" -y "$work/ffmpeg-$kind.srt")
  mcat=$(peak_kb cat "$file")
  echo "peak memory: info ${mi} KiB ($(ratio "$mi" "$size_kb")x the file, goal < 4), to-srt ${mc} KiB,"
  echo "  info over the process's own ${floor_kb} KiB: $(ratio "$((mi - floor_kb))" "$size_kb")x the file (goal <= 1.5)"
  echo "  ffmpeg ${mf} KiB (korvel / ffmpeg = $(ratio "$mc" "$mf")x, goal <= 1), cat ${mcat} KiB"

  echo "lookup sweep through one facade:"
  subtitle_sweep "$work/50k/cues.$kind" | sed 's/^/  50,000 cues:    /'
  subtitle_sweep "$file" | tee "$work/sweep-$kind.txt" | sed 's/^/  200,000 cues:   /'
  subtitle_sweep "$work/1m/cues.$kind" | tee "$work/sweep1m-$kind.txt" | sed 's/^/  1,000,000 cues: /'
  for n in "" 1m; do
    line=$(grep 'a query per cue' "$work/sweep$n-$kind.txt")
    fwd=$(sed -E 's/.*forward, ([0-9]+) ns.*/\1/' <<<"$line"); shf=$(sed -E 's/.*shuffled ([0-9]+) ns.*/\1/' <<<"$line")
    # The floor: the forward lookup and the one dependent read a shuffled
    # lookup cannot avoid (the line it answers with), measured beside it.
    line=$(grep '^dependent read' "$work/sweep$n-$kind.txt")
    read_ns=$(sed -E 's/^dependent read: *([0-9]+) ns.*/\1/' <<<"$line")
    over=$(sed -E 's/.* ns over ([0-9.]+ MiB).*/\1/' <<<"$line")
    low=$(sed -E 's/.*forward \+ one read = ([0-9]+) ns.*/\1/' <<<"$line")
    row "$kind ${n:-200k} shuffled vs forward lookup (ns)" "$shf" "$fwd" "$low" "$(ratio "$shf" "$fwd")x" "<= 2x"
    row "  floor: forward + 1 read (${read_ns} ns, ${over})" "$low" "$fwd" "-" "$(ratio "$low" "$fwd")x" "<= 2x"
  done
  # The memory floor: the file's text and the host's record, 8 bytes a line
  # as the library counts the lines (the sweep reports the count).
  lines=$(sed -E -n 's/^memory floor: *([0-9]+) lines.*/\1/p' "$work/sweep-$kind.txt")
  mem_low=$(sed -E -n 's/^memory floor:.* = ([0-9]+) KiB$/\1/p' "$work/sweep-$kind.txt")
  echo "memory floor: the file and 8 bytes a line of the record ($lines lines): $mem_low KiB, $(ratio "$mem_low" "$size_kb")x the file"
  row "$kind info memory over the process (KiB)" "$((mi - floor_kb))" "-" "$size_kb" "$(ratio "$((mi - floor_kb))" "$size_kb")x" "<= 1.5x file"
  row "  floor: file + 8 B x $lines lines (KiB)" "$mem_low" "-" "$size_kb" "$(ratio "$mem_low" "$size_kb")x" "<= 1.5x file"
  row "$kind to-srt peak memory (KiB)" "$mc" "$mf" "$mcat" "$(ratio "$mc" "$mf")x" "<= 1x ffmpeg"
done

# The tail of loading a large file: 11 loads of a 2,000,000-cue SubRip
# file one after the other, the slowest against the median (large pages
# are asked for only while the system has them free, so that no load waits
# for memory to be compacted).
mkdir -p "$work/2m"
subtitle_bench_gen "$work/2m" 2000000
loads=()
for i in $(seq 11); do
  t0=$(date +%s.%N)
  korvel-cli subtitle info "$work/2m/cues.srt" >/dev/null
  loads+=("$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')")
done
read -r tail_median tail_max <<<"$(printf '%s\n' "${loads[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[6], v[11] }')"
echo "2,000,000-cue SubRip, 11 loads (korvel-cli subtitle info): median ${tail_median}s, maximum ${tail_max}s"
row "srt 2M cues: slowest of 11 loads vs their median (s)" "$tail_max" "-" "$tail_median" "$(ratio "$tail_max" "$tail_median")x" "<= 1.5x"
# The same load after a pause in which memory was freed (a process of
# 256 MiB, then 3 s idle), beside the floor under it: as many fresh large
# pages as the load takes (the text and 8 bytes a line) made present by the
# loader's four threads, and by one, after the same pause.
lines2m=$(wc -l <"$work/2m/cues.srt")
mib=$(( ($(stat -c %s "$work/2m/cues.srt") + 8 * lines2m) >> 20 ))
pause() { page-touch-floor 256 1 >/dev/null; sleep 3; }
pause; t0=$(date +%s.%N); korvel-cli subtitle info "$work/2m/cues.srt" >/dev/null
cold=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
pause; touch4=$(page-touch-floor "$mib" 4)
pause; touch1=$(page-touch-floor "$mib" 1)
echo "after a pause: a load ${cold}s; $mib MiB of fresh large pages made present by 4 threads ${touch4}s, by 1 ${touch1}s"
row "srt 2M cues: a load after a pause vs the median (s)" "$cold" "-" "$tail_median" "$(ratio "$cold" "$tail_median")x" "<= 1.5x"
row "  floor: median + its fresh pages, 4 threads (s)" "$(awk -v m="$tail_median" -v t="$touch4" 'BEGIN { print m + t }')" \
  "-" "$tail_median" "$(awk -v m="$tail_median" -v t="$touch4" 'BEGIN { printf "%.2f", (m + t) / m }')x" "-"

echo
echo "--- subtitles: korvel, its peer (FFmpeg; forward lookups for the shuffled ones) and the floor (cat; for lookups and memory, the floor rows below each)"
printf '%s\n' "${table[@]}"
