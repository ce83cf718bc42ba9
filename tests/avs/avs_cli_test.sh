#!/usr/bin/env bash
# korvel-cli avs: the script's path and text, and the exit codes of a
# refused request (1) and of bad usage (2).
set -uo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"
fail() { echo "FAIL: $*"; exit 1; }
touch "$work/clip.mkv" "$work/music.wav"

out=$("$cli" avs "$work/clip.mkv" --workdir "$work" --type 7 --audio "$work/music.wav" \
  --stream 0 --track 0 --delay 1.9 --loop --volume 128 --profile 1,7,5,3 --print) || fail "type 7 run"
[ "$(head -n 1 <<<"$out")" = "$work/qetemp.avs" ] || fail "first line is not the script path: $out"
grep -qx "SetWorkingDir(\"$work\")" <<<"$out" || fail "working directory line"
grep -qx 'audio = audio.DelayAudio(1)' <<<"$out" || fail "delay line"
grep -qx 'audio = audio.Loop()' <<<"$out" || fail "loop line"
grep -qx 'audio = audio.Normalize(0.50)' <<<"$out" || fail "level line"
grep -qx 'audio = audio.CalibrateAudio(6, 48000, "448000bit")' <<<"$out" || fail "calibrate line"

# Relative paths are handed over absolute.
(cd "$work" && "$cli" --json avs clip.mkv --print) | grep -q "FFmpegSource2(\\\\\"$work/clip.mkv\\\\\"" \
  || fail "relative media path"

# A media path that is not UTF-8 reaches the script as its own bytes, and
# the printed text shows it escaped.
odd="$work/$(printf 'm\351.mkv')"
touch "$odd"
out=$("$cli" avs "$odd" --print) || fail "a media name that is not UTF-8"
grep -q "FFmpegSource2(\"$work/m\\\\351.mkv\"" <<<"$out" || fail "the printed script's media name: $out"
grep -qF "FFmpegSource2(\"$odd\"" "$work/qetemp.avs" || fail "the script's media name: $(cat "$work/qetemp.avs")"

"$cli" avs "$work/clip.mkv" --type 6 --stream -2 --track 1 --channels 2 --sample-rate 48000 --bit-rate 192000
[ $? -eq 1 ] || fail "stream -2 is not refused"
[ ! -e "$work/qetemp.avs" ] || fail "refused request left a script"
"$cli" avs "$work/a\"b.mkv"; [ $? -eq 1 ] || fail "quote is not refused"
"$cli" avs "$work/clip.mkv" --workdir "$work/missing"; [ $? -eq 1 ] || fail "missing working directory"
"$cli" avs "$work/clip.mkv" --stream 1; [ $? -eq 2 ] || fail "audio option without --type"
"$cli" avs "$work/clip.mkv" --type 7 --stream 0 --track 0 --channels 2 --sample-rate 1 --bit-rate 1
[ $? -eq 2 ] || fail "type 7 without --audio"
"$cli" avs "$work/clip.mkv" --type 6 --stream 1 --track 1 --profile 1,7,5,3 --channels 2
[ $? -eq 2 ] || fail "profile and values together"
# Values past what the 32-bit fields take are bad usage, never wrapped.
"$cli" profile 4294967296 0 0 0; [ $? -eq 2 ] || fail "profile key past 32 bits"
"$cli" avs "$work/clip.mkv" --type 6 --stream 1 --track 1 --profile 4294967297,0,0,0
[ $? -eq 2 ] || fail "avs profile key past 32 bits"
[ ! -e "$work/qetemp.avs" ] || fail "bad usage left a script"
echo "all passed"
