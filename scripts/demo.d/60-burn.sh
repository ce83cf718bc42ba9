# demo: a DVD-Video folder made, written as an image, burned to a virtual writer, verified; a second job refused
set -euo pipefail
work="$DEMO_OUT/burn"
mkdir -p "$work"
# Two seconds of PAL test picture with a tone, authored into VIDEO_TS.
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=720x576:rate=25 \
  -f lavfi -i sine=frequency=440 -t 2 -target pal-dvd -y "$work/title.mpg"
VIDEO_FORMAT=PAL dvdauthor -o "$work/dvd" -t "$work/title.mpg" >/dev/null 2>&1
VIDEO_FORMAT=PAL dvdauthor -o "$work/dvd" -T >/dev/null 2>&1
rm -f "$work/title.mpg"

pyrelle-cli drives --simulate
pyrelle-cli speeds --writer 1 --simulate
pyrelle-cli iso "$work/dvd" "$work/demo.iso" --label PYRELLE_DEMO
isoinfo -d -i "$work/demo.iso" | grep -E '^Volume id|^Volume size'
pyrelle-cli burn "$work/dvd" --writer 1 --label PYRELLE_DEMO --simulate --sim-root "$work/machine"
isoinfo -d -i "$work/machine/discs/sr1.iso" | grep "^Volume id"
pyrelle-cli --json blank --writer 0 --simulate | tail -n 1
pyrelle-cli tray open --writer 0 --simulate

# The image and the burned disc read back against the folder, file by file;
# a test write leaves its disc blank.
pyrelle-cli verify "$work/dvd" "$work/demo.iso"
pyrelle-cli verify "$work/dvd" --writer 1 --simulate --sim-root "$work/machine"
pyrelle-cli burn "$work/dvd" --writer 0 --dummy --simulate
# A disc that is not blank, as the simulated machine can start with one.
pyrelle-cli burn "$work/dvd" --writer 1 --simulate --sim-disc closed || true

# One job per writer: a second burn on a machine whose writer is busy is
# refused and touches nothing; the first one's disc comes out whole. (The
# first is held stopped in its write stage so that the second surely meets
# it.)
progress="$work/progress"
rm -f "$progress"
mkfifo "$progress"
pyrelle-cli --json burn "$work/dvd" --writer 0 --speed 4x --simulate --sim-root "$work/shared" \
  >"$progress" &
first=$!
exec 3<"$progress"
while IFS= read -r line <&3; do
  if [[ $line == *'"stage":"write"'* ]]; then kill -STOP "$first"; break; fi
done
pyrelle-cli burn "$work/dvd" --writer 0 --simulate --sim-root "$work/shared" || true
kill -CONT "$first"
tail -n 1 <&3
exec 3<&-
wait "$first"
rm -f "$progress"
