#!/usr/bin/env bash
# The font catalogue over every .ttf file of the machine, built as a whole
# process (korvel-cli fonts list), side by side in one run with fc-scan over
# the same files and with reading the first page of each file (the floor).
# In process too: the catalogue build against a loop that only opens, fstats
# and preads the same files (font_catalogue_bench). Prints one table: each
# figure beside its peer's and its floor's, the ratios, the peak memory, and
# the start-up of korvel-cli alone (--help: the process with Qt and the
# libraries loaded, no catalogue), which bounds how far below fc-scan the
# whole process can go.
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
  -n korvel "${korvel[*]}" -n fc-scan "$fcscan" -n floor "$floor" -n startup "${startup[*]} > /dev/null" \
  -n core "font_startup_core > /dev/null" -n gui "font_startup_gui > /dev/null" > /dev/null 2> "$work/hyperfine.log" \
  || { cat "$work/hyperfine.log"; exit 1; }

# median and standard deviation in milliseconds, by command name (the median:
# other work on the machine shows as outliers)
median() { awk -F, -v n="$1" '$1 == n { printf "%.2f", $4 * 1000 }' "$csv"; }
sd() { awk -F, -v n="$1" '$1 == n { printf "%.2f", $3 * 1000 }' "$csv"; }
peak() { /usr/bin/time -f %M bash -c "$1" 2>&1 >/dev/null | tail -n 1; }
k=$(median korvel); f=$(median fc-scan); p=$(median floor); s=$(median startup)
c=$(median core); g=$(median gui)
kp=$(peak "${korvel[*]} 2>/dev/null"); fp=$(peak "$fcscan"); pp=$(peak "$floor")

# In process: the catalogue build against the loop that only opens, fstats
# and makes the catalogue's two preads of the same files (no process
# start-up on either side).
inproc=$(font_catalogue_bench "$list" "${BENCH_INPROCESS_ROUNDS:-100}")
echo "$inproc" | grep -v '^result'
ki=$(echo "$inproc" | sed -n 's/.*catalogue_us_per_file=\([0-9.]*\).*/\1/p')
fi=$(echo "$inproc" | sed -n 's/.*floor_us_per_file=\([0-9.]*\).*/\1/p')

# One table: each measure, its figure, its peer's and its floor's.
echo
printf '%-30s %12s %22s %22s %9s %9s\n' "measure" "korvel" "peer" "floor" "peer/k" "k/floor"
awk -v n="$files" -v k="$k" -v f="$f" -v p="$p" -v s="$s" -v c="$c" -v g="$g" -v ki="$ki" -v fi="$fi" -v kp="$kp" -v fp="$fp" -v pp="$pp" 'BEGIN {
  printf "%-30s %9.2f ms %13.2f ms fc-scan %11.2f ms head %8.1fx %8.1fx\n", "whole process (fonts list)", k, f, p, f / k, k / p
  printf "%-30s %9.2f ms %13.2f ms fc-scan %22s %8.1fx %8s\n", "start-up only (--help)", s, f, "-", f / s, "-"
  printf "%-30s %9.2f ms %22s %22s %9s %8s\n", "catalogue alone (list - help)", k - s, "-", "-", "-", "-"
  printf "%-30s %9.2f ms %13.2f ms fc-scan %22s %8.1fx %8s\n", "a process: QtCore+QtGui", g, f, "-", f / g, "-"
  printf "%-30s %9.2f ms %13.2f ms fc-scan %22s %8.1fx %8s\n", "a process: QtCore alone", c, f, "-", f / c, "-"
  printf "%-30s %7.2f us/f %22s %8.2f us/f pread %6s %8.2fx\n", "in process, per file", ki, "-", fi, "-", ki / fi
  printf "%-30s %8s KiB %18s KiB %18s KiB\n", "peak memory", kp, fp, pp
  printf "fc-scan / (start-up only) = %.1fx: the most any catalogue could reach as a whole process here\n", f / s
  cat = ki * n / 1000
  printf "with QtGui, as now:  fc-scan / (QtCore+QtGui process + in-process catalogue %.2f ms) = %.1fx\n", cat, f / (g + cat)
  printf "without QtGui (a QtCore-only font part): fc-scan / (QtCore process + catalogue) = %.1fx\n", f / (c + cat) }'
