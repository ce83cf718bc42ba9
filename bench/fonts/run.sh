#!/usr/bin/env bash
# The font catalogue over every .ttf file of the machine, built as a whole
# process (korvel-cli fonts list), side by side in one run with fc-scan over
# the same files and with reading the first page of each file (the floor).
# Prints each mean time, the ratios and the peak memory, and the start-up of
# korvel-cli alone (--help: the process with Qt and the libraries loaded,
# no catalogue), which bounds how far below fc-scan the whole process can go.
set -euo pipefail
work="${BENCH_WORK:-${TMPDIR:-/tmp}}/fonts"
mkdir -p "$work"
runs=${BENCH_RUNS:-40}

# The files the catalogue reads: *.ttf in any case below the system font
# folders, regular files and links to regular files, linked folders not
# entered, hidden entries left out.
list="$work/ttf-files.txt"
find /usr/share/fonts /usr/local/share/fonts -not -path '*/.*' -iname '*.ttf' \
  \( -type f -o \( -type l -xtype f \) \) 2>/dev/null | sort > "$list" || true
files=$(wc -l < "$list")
if [ "$files" -eq 0 ]; then
  echo "no .ttf files under /usr/share/fonts or /usr/local/share/fonts (scripts/install-deps installs some)"
  exit 1
fi
page=$(getconf PAGESIZE)

korvel=(korvel-cli fonts list)
startup=(korvel-cli --help)
fcscan="xargs -d '\n' -a $list fc-scan --format '%{family}\n'"
floor="xargs -d '\n' -a $list head -q -c $page"

families=$("${korvel[@]}" | wc -l)
recorded=$("${korvel[@]}" --verbose 2>&1 >/dev/null | grep -c '^1 Got ' || true)
fcfamilies=$(bash -c "$fcscan" | grep -c . || true)
echo "files: $files .ttf; korvel records $recorded fonts in $families families; fc-scan names $fcfamilies"

csv="$work/times.csv"
hyperfine --shell=bash --warmup 3 --runs "$runs" --style none --export-csv "$csv" \
  -n korvel "${korvel[*]}" -n fc-scan "$fcscan" -n floor "$floor" -n startup "${startup[*]} > /dev/null" > /dev/null 2> "$work/hyperfine.log" \
  || { cat "$work/hyperfine.log"; exit 1; }

# mean and standard deviation in milliseconds, by command name
mean() { awk -F, -v n="$1" '$1 == n { printf "%.2f", $2 * 1000 }' "$csv"; }
sd() { awk -F, -v n="$1" '$1 == n { printf "%.2f", $3 * 1000 }' "$csv"; }
peak() { /usr/bin/time -f %M bash -c "$1" 2>&1 >/dev/null | tail -n 1; }
k=$(mean korvel); f=$(mean fc-scan); p=$(mean floor); s=$(mean startup)
printf '%-34s %9s ms  ± %s   peak %s KiB\n' "korvel-cli fonts list" "$k" "$(sd korvel)" "$(peak "${korvel[*]} 2>/dev/null")"
printf '%-34s %9s ms  ± %s   peak %s KiB\n' "fc-scan --format '%{family}\\n'" "$f" "$(sd fc-scan)" "$(peak "$fcscan")"
printf '%-34s %9s ms  ± %s   peak %s KiB\n' "first $page bytes of each (floor)" "$p" "$(sd floor)" "$(peak "$floor")"
printf '%-34s %9s ms  ± %s\n' "korvel-cli --help (start-up only)" "$s" "$(sd startup)"
awk -v k="$k" -v f="$f" -v p="$p" -v s="$s" 'BEGIN {
  printf "fc-scan / korvel: %.1fx (korvel is that many times faster)\n", f / k
  printf "korvel / floor:   %.1fx\n", k / p
  printf "catalogue alone (korvel - start-up): %.2f ms; fc-scan / start-up: %.1fx (the most a zero-cost catalogue could reach)\n", k - s, f / s }'

# In process: the catalogue build against the loop that only opens, fstats
# and preads the same files (no process start-up on either side).
font_catalogue_bench "$list" "${BENCH_INPROCESS_ROUNDS:-60}"
