#!/usr/bin/env bash
# pyrelle-cli on virtual writers: each command's result and exit code, the
# signals as JSON lines, refused requests (1) and bad usage (2).
set -uo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The programs' temporary files go to a folder of this run's own, so that
# runs at once never meet there.
mkdir "$work/tmp" && export TMPDIR="$work/tmp"
fail() { echo "FAIL: $*"; exit 1; }

ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi \
  -i sine=frequency=440 -t 1 -target pal-dvd -y "$work/t.mpg" || fail "ffmpeg"
VIDEO_FORMAT=PAL dvdauthor -o "$work/dvd" -t "$work/t.mpg" >/dev/null 2>&1 || fail "dvdauthor"
VIDEO_FORMAT=PAL dvdauthor -o "$work/dvd" -T >/dev/null 2>&1 || fail "dvdauthor -T"

out=$("$cli" --json drives --simulate) || fail "drives"
tail -n 1 <<<"$out" | grep -q '"name":"\[E:\] PYRELLE VIRTUAL DVD-R","writer":1' || fail "drives result: $out"
head -n 1 <<<"$out" | grep -q '^{"event":{"drive":"[^"]*","reason":0,"signal":"deviceChanged"}}$' || fail "initial deviceChanged line: $out"
# Events never repeat the result: the drive list is printed once, last.
[ "$(grep -c '"drives"' <<<"$out")" -eq 1 ] || fail "the drive list is repeated: $out"

for form in "1" "--writer 1"; do
  out=$("$cli" speeds $form --simulate) || fail "speeds $form"
  [ "$(tail -n 1 <<<"$out")" = " 65535  Max" ] || fail "speeds end with Max: $out"
  grep -q 'x 16.0 - Recommended' <<<"$out" || fail "recommended speed: $out"
done

out=$("$cli" iso "$work/dvd" "$work/a.iso" --label CLI_TEST) || fail "iso"
[ -s "$work/a.iso" ] || fail "no image"
grep -q "^image written: $work/a.iso, " <<<"$out" || fail "iso's end message: $out"
# A folder and an image whose names are not UTF-8 are used as given.
odd="$work/$(printf 'd\351')"
cp -r "$work/dvd" "$odd"
"$cli" iso "$odd" "$work/$(printf 'i\351.iso')" >"$work/out" 2>&1 || fail "iso of names that are not UTF-8: $(cat "$work/out")"
[ -s "$work/$(printf 'i\351.iso')" ] || fail "no image under a name that is not UTF-8"
grep -q "^image written: \$'$work/i\\\\351.iso'" "$work/out" || fail "the image's name is not shown escaped: $(cat "$work/out")"
"$cli" burn "$odd" --writer 0 --simulate --sim-root "$work/$(printf 's\351')" >/dev/null 2>&1 \
  || fail "burn with a machine folder whose name is not UTF-8"
[ -s "$work/$(printf 's\351')/discs/sr0.iso" ] || fail "no disc file in the machine folder named as given"
"$cli" iso "$work/missing" "$work/b.iso" 2>"$work/err"; [ $? -eq 1 ] || fail "missing folder not refused"
grep -q "pyrelle-cli: cannot write the image of $work/missing to $work/b.iso: the folder $work/missing/VIDEO_TS does not exist" \
  "$work/err" || fail "the engine's reason is not shown: $(cat "$work/err")"
[ ! -e "$work/b.iso" ] || fail "failed image left behind"
# An output that is a device, a pipe or a folder is refused before any work
# and stays what it was (the device is a null device made here, where root
# may make one, never the system's).
mkfifo "$work/pipe"
outs=("$work/pipe" "$work")
if mknod "$work/null" c 1 3 2>/dev/null; then outs+=("$work/null"); fi
for out in "${outs[@]}"; do
  "$cli" iso "$work/dvd" "$out" 2>"$work/err"; [ $? -eq 1 ] || fail "iso to $out is not refused"
  grep -q "cannot write the image to" "$work/err" || fail "iso to $out: $(cat "$work/err")"
done
[ -p "$work/pipe" ] || fail "an output pipe was replaced"
[ ! -e "$work/null" ] || [ -c "$work/null" ] || fail "an output device was replaced"
long="$work/$(printf 'x%.0s' {1..250})"
"$cli" iso "$long" "$work/c.iso" 2>/dev/null; [ $? -eq 1 ] || fail "too long a folder is not refused"

out=$("$cli" --json burn "$work/dvd" --writer 1 --simulate --sim-root "$work/machine") || fail "burn: $out"
# Each stage runs 0-100 % on its own, with the amounts in bytes.
for stage in image write verify; do
  grep -q "{\"progress\":{\"done\":[0-9]*,\"elapsed\":[0-9.]*,\"percent\":100,\"stage\":\"$stage\",\"total\":[0-9]*,\"unit\":\"bytes\"" <<<"$out" \
    || fail "burn's $stage stage: $out"
done
grep -q '"signal":"finished","status":0' <<<"$out" || fail "finished line"
tail -n 1 <<<"$out" | grep -q '"verified":true' || fail "burn's result says the read-back: $out"
[ -s "$work/machine/discs/sr1.iso" ] || fail "nothing on the disc file"

# The speed used is the one reported; one the disc does not offer is said
# at the default verbosity; multiples and max are taken.
while read -r asked used said; do
  out=$("$cli" --json burn "$work/dvd" --writer 0 --simulate --speed "$asked" 2>"$work/err") || fail "burn --speed $asked: $(cat "$work/err")"
  tail -n 1 <<<"$out" | grep -q "\"speed\":$used," || fail "burn --speed $asked did not report $used: $(tail -n 1 <<<"$out")"
  tail -n 1 <<<"$out" | grep -q '"discState":"verified"' || fail "burn --speed $asked: disc state: $(tail -n 1 <<<"$out")"
  if [ "$said" = - ]; then
    ! grep -q 'is not offered' "$work/err" || fail "burn --speed $asked: $(cat "$work/err")"
  else
    grep -q "$asked kB/s is not offered; writing at $said" "$work/err" || fail "burn --speed $asked: $(cat "$work/err")"
  fi
done <<'EOF2'
15000 11080 11080 kB/s (8x)
8x 11080 -
max 22160 -
1 5540 5540 kB/s (4x)
EOF2
out=$("$cli" burn "$work/dvd" --writer 1 --simulate --speed 4x) || fail "burn --speed 4x"
grep -q "at 5540 kB/s (4x) in .*; the disc was read back and matches the image" <<<"$out" || fail "burn's text: $out"
"$cli" burn "$work/dvd" --writer 1 --simulate --speed fast 2>/dev/null; [ $? -eq 2 ] || fail "--speed fast"

"$cli" blank --writer 1 --simulate 2>/dev/null; [ $? -eq 1 ] || fail "a DVD-R is blanked"
# What failed is the message, why the cause, for a script.
out=$("$cli" --json blank --writer 1 --simulate 2>/dev/null)
grep -q '"message":"cannot blank the disc in writer 1"' <<<"$out" || fail "blank's refusal: $out"
grep -q '"discState":"unchanged"' <<<"$out" || fail "blank's refusal names the disc's state: $out"
grep -q '"cause":null' <<<"$out" && fail "blank's refusal names no cause: $out"
out=$("$cli" --json blank --writer 0 --simulate) || fail "blank"
grep -q '"signal":"finished","status":1' <<<"$out" || fail "blank's finished line: $out"
out=$("$cli" --json tray open --writer 0 --simulate) || fail "tray open"
tail -n 1 <<<"$out" | grep -q '"trayOpen":true' || fail "tray open result: $out"
# The disc taken out with the tray is reported before the result.
grep -q '^{"event":{"signal":"rejectDisc"}}$' <<<"$out" || fail "tray open's rejectDisc: $out"
grep -q '"reason":4,"signal":"deviceChanged"}' <<<"$out" || fail "tray open's device change: $out"

# SIGINT during a burn: the job is cancelled, the disc is said to be left not
# blank, the exit code is 130. The signal is sent once the write has begun;
# the folder is large enough that the write at 4x (the slowest speed offered)
# lasts a few seconds.
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi \
  -i sine=frequency=440 -t 60 -target pal-dvd -y "$work/long.mpg" || fail "ffmpeg"
VIDEO_FORMAT=PAL dvdauthor -o "$work/long" -t "$work/long.mpg" >/dev/null 2>&1 || fail "dvdauthor"
VIDEO_FORMAT=PAL dvdauthor -o "$work/long" -T >/dev/null 2>&1 || fail "dvdauthor -T"
fifo="$work/progress"
mkfifo "$fifo"
"$cli" --json burn "$work/long" --writer 0 --simulate --sim-root "$work/machine2" --speed 1385 \
  >"$fifo" 2>"$work/int.err" &
pid=$!
exec 3<"$fifo"
while IFS= read -r line <&3; do
  if [[ $line == *'"stage":"write"'* ]]; then kill -INT "$pid"; break; fi
done
cat <&3 >"$work/int.out"
exec 3<&-
wait "$pid"; rc=$?
[ "$rc" -eq 130 ] || fail "interrupted burn: exit $rc, $(cat "$work/int.err")"
grep -q 'interrupted by SIGINT' "$work/int.err" || fail "interruption not told: $(cat "$work/int.err")"
grep -q 'the burn was cancelled; the disc in writer 0 is partly written; blank it before writing it again' \
  "$work/int.err" || fail "the disc's state is not told: $(cat "$work/int.err")"
grep -q '"discState":"needsBlanking"' "$work/int.out" || fail "the disc's state in JSON: $(cat "$work/int.out")"
grep -q '"error":{' "$work/int.out" || fail "no error object: $(cat "$work/int.out")"

# The write stage follows what is on the disc, and a virtual writer writes
# at the speed it reports: the progress objects' own amounts and seconds
# never show more written than that speed allows, give or take what the
# objects can resolve (the smallest step of `done`, the longest time
# between two objects), and their `speed` is `done` over `elapsed`. A write
# that ran ahead of its speed (the whole image at once, or in bursts) fails
# here. The folder (two copies of the long title, about 20 MB) writes in
# about 4 s at 4x, long enough for the rate to be shown.
ln "$work/long.mpg" "$work/long-b.mpg" || fail "link"
VIDEO_FORMAT=PAL dvdauthor -o "$work/long2" -t "$work/long.mpg" "$work/long-b.mpg" >/dev/null 2>&1 || fail "dvdauthor"
VIDEO_FORMAT=PAL dvdauthor -o "$work/long2" -T >/dev/null 2>&1 || fail "dvdauthor -T"
for asked in 4x max; do
  out=$("$cli" --json burn "$work/long2" --writer 0 --simulate --speed "$asked" 2>"$work/err") \
    || fail "burn --speed $asked: $(cat "$work/err")"
  used=$(tail -n 1 <<<"$out" | sed -n 's/.*"speed":\([0-9]*\),.*/\1/p')
  [ -n "$used" ] && [ "$used" -gt 0 ] || fail "burn --speed $asked: no speed in $(tail -n 1 <<<"$out")"
  verdict=$(grep '"stage":"write"' <<<"$out" | awk -v rate="$used" -v needspeed="$([ "$asked" = 4x ] && echo 1 || echo 0)" '
    function val(key,   at) {
      if (!match($0, "\"" key "\":[0-9.]+")) return -1
      at = substr($0, RSTART, RLENGTH); sub(/^[^:]*:/, "", at); return at + 0
    }
    {
      n++; done[n] = val("done"); el[n] = val("elapsed"); pc[n] = val("percent"); sp[n] = val("speed"); total = val("total")
      if (done[n] < 0 || el[n] < 0 || pc[n] < 0) { print "an object without done, elapsed or percent: " $0; bad = 1; exit }
    }
    END {
      if (bad) exit
      if (n < 10) { print "only " n " write progress objects"; exit }
      step = -1; gap = 0; speeds = 0
      for (i = 2; i <= n; i++) {
        if (pc[i] < pc[i-1] || done[i] < done[i-1] || el[i] < el[i-1]) { print "not monotonic at object " i; exit }
        d = done[i] - done[i-1]
        if (d > 0 && (step < 0 || d < step)) step = d
        if (el[i] - el[i-1] > gap) gap = el[i] - el[i-1]
      }
      if (pc[n] != 100 || done[n] != total) { print "ends at " pc[n] " %, " done[n] " of " total; exit }
      bytes = rate * 1000
      for (i = 2; i <= n; i++) {
        allowed = bytes * (el[i] + gap) + 2 * step
        if (done[i] - done[1] > allowed) {
          printf "%d bytes written in %.3f s: more than %d kB/s allows (%d bytes)\n", done[i] - done[1], el[i], rate, allowed; exit
        }
        if (sp[i] >= 0) {
          speeds++
          # speed (kB/s, to 0.1) is done over elapsed (to the ms)
          exact = done[i] / el[i] / 1000
          if (sp[i] - exact > 0.1 + exact * 0.001 / el[i] || exact - sp[i] > 0.1 + exact * 0.001 / el[i]) {
            printf "speed %.1f kB/s at object %d, but done/elapsed is %.1f\n", sp[i], i, exact; exit
          }
          if (sp[i] * 1000 * el[i] > done[1] + bytes * (el[i] + gap) + 2 * step) {
            printf "speed %.1f kB/s is more than %d kB/s allows\n", sp[i], rate; exit
          }
        }
      }
      if (needspeed && speeds == 0) { print "no write progress object shows its speed"; exit }
      print "ok"
    }')
  [ "$verdict" = ok ] || fail "burn --speed $asked at $used kB/s, the write's progress: $verdict"
done

# Two commands on one machine folder: the second, started while the first
# writes its disc, is refused naming the writer, touches nothing, and the
# first's disc comes out whole. (The first is held stopped meanwhile.)
fifo2="$work/progress2"
mkfifo "$fifo2"
"$cli" --json burn "$work/long" --writer 0 --simulate --sim-root "$work/shared" --speed 5540 \
  >"$fifo2" 2>"$work/first.err" &
pid=$!
exec 4<"$fifo2"
while IFS= read -r line <&4; do
  if [[ $line == *'"stage":"write"'* ]]; then kill -STOP "$pid"; break; fi
done
"$cli" burn "$work/dvd" --writer 0 --simulate --sim-root "$work/shared" 2>"$work/second.err"; rc2=$?
"$cli" blank --writer 1 --simulate --sim-root "$work/shared" 2>>"$work/second.err"; rc3=$?
kill -CONT "$pid"
cat <&4 >"$work/first.out"
exec 4<&-
wait "$pid"; rc1=$?
[ "$rc2" -eq 1 ] && [ "$rc3" -eq 1 ] || fail "a second job on a machine in use: exit $rc2, $rc3"
grep -q "writer 0 is in use by another job: the simulated machine in $work/shared is held by process $pid" \
  "$work/second.err" || fail "the second job's cause: $(cat "$work/second.err")"
grep -q "writer 1 is in use by another job" "$work/second.err" || fail "blank on a machine in use: $(cat "$work/second.err")"
[ "$rc1" -eq 0 ] || fail "the first job after a refused second: exit $rc1, $(cat "$work/first.err")"
tail -n 1 "$work/first.out" | grep -q '"verified":true' || fail "the first job's disc: $(tail -n 1 "$work/first.out")"

# verify: an image or a disc against its folder; the first file that
# differs is named.
"$cli" verify "$work/dvd" "$work/a.iso" >"$work/out" || fail "verify of the folder's own image: $(cat "$work/out")"
grep -q "matches" "$work/out" || fail "verify's text: $(cat "$work/out")"
"$cli" verify "$work/long" "$work/a.iso" 2>"$work/err"; [ $? -eq 1 ] || fail "verify against another folder"
grep -q "does not match .*: VIDEO_TS/VTS_01_0.BUP differs from the folder's at byte" "$work/err" || fail "verify: $(cat "$work/err")"
"$cli" verify "$work/dvd" --writer 1 --simulate --sim-root "$work/machine" >/dev/null || fail "verify of the burned disc"
"$cli" verify "$work/dvd" --writer 0 --simulate 2>"$work/err"; [ $? -eq 1 ] || fail "verify of a blank disc"
grep -q "holds no ISO 9660 image" "$work/err" || fail "verify of a blank disc: $(cat "$work/err")"

# What the folder holds besides the DVD, inside VIDEO_TS or beside it, is
# left out of the image and said at the default verbosity.
cp -r "$work/dvd" "$work/extras"
echo x > "$work/extras/VIDEO_TS/Thumbs.db"
echo y > "$work/extras/notes.txt"
"$cli" iso "$work/extras" "$work/extras.iso" >/dev/null 2>"$work/err" || fail "iso of a folder with extras: $(cat "$work/err")"
grep -q "Left out of the image .*: notes.txt, VIDEO_TS/Thumbs.db" "$work/err" || fail "extras not said: $(cat "$work/err")"
"$cli" verify "$work/dvd" "$work/extras.iso" >/dev/null || fail "the image with extras left out is not the folder's"

# --no-verify, --dummy and --eject.
out=$("$cli" --json burn "$work/dvd" --writer 0 --simulate --sim-root "$work/opts" --no-verify) || fail "burn --no-verify"
tail -n 1 <<<"$out" | grep -q '"discState":"written"' || fail "burn --no-verify: $(tail -n 1 <<<"$out")"
! grep -q '"stage":"verify"' <<<"$out" || fail "burn --no-verify read the disc back"
out=$("$cli" --json burn "$work/dvd" --writer 1 --simulate --sim-root "$work/opts" --dummy) || fail "burn --dummy"
tail -n 1 <<<"$out" | grep -q '"discState":"unchanged",.*"dummy":true' || fail "burn --dummy: $(tail -n 1 <<<"$out")"
[ ! -s "$work/opts/discs/sr1.iso" ] || fail "a test write wrote the disc"
out=$("$cli" burn "$work/dvd" --writer 0 --simulate --eject) || fail "burn --eject"
grep -q "the tray is open" <<<"$out" || fail "burn --eject: $out"

# The simulated machine starts with the disc asked for, so that every disc
# message can be seen.
while IFS='|' read -r disc writer said; do
  "$cli" burn "$work/long" --writer "$writer" --simulate --sim-disc "$disc" 2>"$work/err"; rc=$?
  [ $rc -eq 1 ] || fail "burn on a $disc disc: exit $rc"
  grep -q "$said" "$work/err" || fail "burn on a $disc disc: $(cat "$work/err")"
done <<'EOF2'
closed|1|the disc in \[E:\] PYRELLE VIRTUAL DVD-R is closed
appendable|0|the disc in \[D:\] PYRELLE VIRTUAL DVD-RW is not blank; blank it first
appendable|1|is not blank and cannot be blanked; insert a blank disc
small|0|does not fit the disc in \[D:\] PYRELLE VIRTUAL DVD-RW (1024 free blocks); the disc in .* is still blank
dvd+rw:unusable|0|the disc in writer 0 cannot be used
EOF2
"$cli" drives --simulate --sim-disc dvd+rw:blank | grep -q 'VIRTUAL DVD+RW' || fail "--sim-disc dvd+rw"
"$cli" drives --simulate --sim-disc shiny 2>/dev/null; [ $? -eq 2 ] || fail "--sim-disc shiny"

# --writer also takes the drive's device and its letter.
for form in E E: e /dev/sr1; do
  out=$("$cli" --json burn "$work/dvd" --writer "$form" --simulate) || fail "burn --writer $form"
  tail -n 1 <<<"$out" | grep -q '"drive":"E"' || fail "burn --writer $form: $(tail -n 1 <<<"$out")"
done
"$cli" burn "$work/dvd" --writer /dev/sr5 --simulate 2>"$work/err"; [ $? -eq 2 ] || fail "--writer /dev/sr5"
grep -q "there is no such writer here" "$work/err" || fail "--writer /dev/sr5: $(cat "$work/err")"

"$cli" burn "$work/dvd" --writer 7 --simulate 2>/dev/null; [ $? -eq 1 ] || fail "unknown writer"
"$cli" burn "$work/dvd" --simulate 2>/dev/null; [ $? -eq 2 ] || fail "burn without --writer"
"$cli" tray sideways --writer 0 2>/dev/null; [ $? -eq 2 ] || fail "tray sideways"
"$cli" drives --sim-root "$work/x" 2>/dev/null; [ $? -eq 2 ] || fail "--sim-root without --simulate"
# The image size, and whether it fits a writer's disc, before anything is
# written; an engine without the computation says so.
lib="$(dirname "$cli")/../lib"
if nm -D --defined-only "$lib/libvso_hwe.so" | grep -q ' Hwe_ComputeImageSize$'; then
  out=$("$cli" --json size "$work/dvd" --writer 1 --simulate) || fail "size: $out"
  size=$(stat -c %s "$work/a.iso")
  tail -n 1 <<<"$out" | grep -q "\"fits\":true" || fail "size --writer: $out"
  tail -n 1 <<<"$out" | grep -q "\"size\":$size[,}]" || fail "size is not the image's $size bytes: $out"
else
  "$cli" size "$work/dvd" 2>"$work/err"; [ $? -eq 1 ] || fail "size without the engine's computation"
  grep -q 'this engine cannot compute image sizes' "$work/err" || fail "size: $(cat "$work/err")"
fi

# An IFO damaged by itself (its BUP intact) is refused by size and burn
# alike, naming the file, before anything is written.
cp -r "$work/dvd" "$work/broken"
printf GARBAGEGARBAGE | dd of="$work/broken/VIDEO_TS/VTS_01_0.IFO" bs=1 seek=200 conv=notrunc status=none
"$cli" size "$work/broken" 2>"$work/err"; [ $? -eq 1 ] || fail "size of a folder with a damaged IFO"
grep -q 'VTS_01_0.IFO is damaged' "$work/err" || fail "size names the damaged IFO: $(cat "$work/err")"
"$cli" burn "$work/broken" --writer 0 --simulate --sim-root "$work/m3" 2>"$work/err"; [ $? -eq 1 ] || fail "burn of a damaged IFO"
grep -q 'VTS_01_0.IFO is damaged' "$work/err" || fail "burn names the damaged IFO: $(cat "$work/err")"
[ ! -s "$work/m3/discs/sr0.iso" ] || fail "a damaged folder reached the disc"

# Without the engine beside libpyrelle.so the program still starts, and the
# burner's own reason is what the user is told.
mkdir -p "$work/noengine/bin" "$work/noengine/lib"
cp "$cli" "$work/noengine/bin/"
cp "$lib"/libpyrelle*.so* "$lib"/libUtility.so* "$work/noengine/lib/"
"$work/noengine/bin/pyrelle-cli" drives 2>"$work/err" || fail "drives without the engine: $(cat "$work/err")"
grep -q 'burning engine' "$work/err" || fail "drives without the engine: $(cat "$work/err")"
"$work/noengine/bin/pyrelle-cli" --json iso "$work/dvd" "$work/n.iso" >"$work/out" 2>"$work/err"
[ $? -eq 1 ] || fail "iso without the engine"
grep -q '"error":{"cause":"Cannot load the burning engine' "$work/out" || fail "iso without the engine: $(cat "$work/out")"
echo "all passed"
