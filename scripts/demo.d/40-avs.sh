# demo: an AviSynth script that dubs a delayed, levelled audio track onto a clip
set -euo pipefail
# The script goes to the system temporary folder; here it is the demo folder.
export TMPDIR="$DEMO_OUT"
clip="$DEMO_OUT/clip.mkv"
music="$DEMO_OUT/music.wav"
ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 \
  -f lavfi -i sine=frequency=440:duration=2 -c:v mpeg4 -c:a mp2 -shortest "$clip"
ffmpeg -v error -y -f lavfi -i sine=frequency=660:duration=1 "$music"
# A path with a double quote is refused (exit code 1) and leaves no script.
echo "First a refusal, on purpose: a media path holding a double quote cannot stand in a script."
if korvel-cli avs "$DEMO_OUT/bad\".mkv"; then exit 1; fi
test ! -e "$DEMO_OUT/qetemp.avs"
echo
# The clip's own audio (stream 1), 1.5 s late (whole seconds: 1), at 3/4 level, as AC3 5.1.
korvel-cli avs "$clip" --workdir "$DEMO_OUT" --type 6 --stream 1 --track 1 \
  --delay 1.5 --volume 192 --profile 1,7,5,3 --print
echo
# A separate audio file, looped under the video, as MP2 stereo; this script stays.
korvel-cli avs "$clip" --workdir "$DEMO_OUT" --type 7 --audio "$music" \
  --stream 0 --track 0 --loop --channels 2 --sample-rate 48000 --bit-rate 192000 --print
