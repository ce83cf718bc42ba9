# demo: external subtitle files: a bundled SubRip sample queried, a Sub Station Alpha sample and a WebVTT file converted to SubRip
set -euo pipefail
samples="$(dirname "$0")/../../tests/fixtures/subtitles"
korvel-cli subtitle info "$samples/harbour.srt" 2>/dev/null
echo
echo "Which text shows at 0.5 s, 2 s, 4 s, 5.5 s and 9 s (with a delay of 0.5 s):"
korvel-cli subtitle show "$samples/harbour.srt" --delay 0.5 0.5 2 4 5.5 9 2>/dev/null
echo
korvel-cli subtitle info "$samples/harbour.ssa" 2>/dev/null
korvel-cli subtitle to-srt "$samples/harbour.ssa" "$DEMO_OUT/harbour.srt" 2>/dev/null
echo "--- $DEMO_OUT/harbour.srt:"
cat "$DEMO_OUT/harbour.srt"
echo "--- the same for the source range 3 s to 10 s (times from the range's start):"
korvel-cli subtitle to-srt "$samples/harbour.ssa" "$DEMO_OUT/harbour-range.srt" --source 3 7 2>/dev/null
cat "$DEMO_OUT/harbour-range.srt"
echo "--- a WebVTT file (NOTE block, cue settings, voice and italics) converted:"
printf 'WEBVTT\n\nNOTE written by the demo\n\n00:01.000 --> 00:03.500 align:start\n<v Ann>The kettle is <i>on</i>.</v>\n\n00:04.000 --> 00:06.000\nTea &amp; toast\nat last.\n' > "$DEMO_OUT/kettle.vtt"
korvel-cli subtitle info "$DEMO_OUT/kettle.vtt" 2>/dev/null
korvel-cli subtitle to-srt "$DEMO_OUT/kettle.vtt" "$DEMO_OUT/kettle.srt" 2>/dev/null
cat "$DEMO_OUT/kettle.srt"
