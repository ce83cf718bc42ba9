# demo: bitmap subtitles inside media: generated DVD and PGS streams previewed on their video frame and exported
set -euo pipefail
dvd="$DEMO_OUT/bitmap-dvd.mkv"
pgs="$DEMO_OUT/bitmap-pgs.m2ts"
make-subtitle-media --codec dvd --container mkv --count 4 "$dvd"
make-subtitle-media --codec pgs --container m2ts --canvas 1920x1080 --count 4 "$pgs"
# The streams each file holds, with the index --stream takes.
korvel-cli subtitle streams "$dvd"
korvel-cli subtitle streams "$pgs"
if korvel-cli --help | grep -q "subtitle show"; then
  korvel-cli subtitle show "$dvd" --stream 1 --size 360x288 0.2 1.0 3.0
fi
korvel-cli subtitle preview "$dvd" --stream 1 --at 1.0 "$DEMO_OUT/bitmap-dvd-preview.png"
korvel-cli subtitle preview "$pgs" --stream 1 --at 2.6 "$DEMO_OUT/bitmap-pgs-preview.png"
korvel-cli subtitle export "$dvd" --stream 1 --output-size 360x288 "$DEMO_OUT/bitmap-export"
korvel-cli --json subtitle export "$pgs" --stream 1 --output-size 720x576 --dry-run "$DEMO_OUT/unused" | tail -n 1
