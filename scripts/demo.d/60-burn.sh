# demo: a DVD-Video folder made, written as an image, burned to a virtual writer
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
