# demo: the TrueType font catalogue: a few families, one font's file, a file's font
set -euo pipefail
korvel-cli fonts list > "$DEMO_OUT/font-families.txt"
echo "$(wc -l < "$DEMO_OUT/font-families.txt") families (all in $DEMO_OUT/font-families.txt), among them:"
grep -E '^(dejavu sans|dejavu serif|liberation mono|liberation sans|noto sans)$' "$DEMO_OUT/font-families.txt" || true
echo "file of 'DejaVu Sans Bold':"
korvel-cli fonts file 'DejaVu Sans Bold'
echo "font of the file containing 'LiberationMono-Regular':"
korvel-cli fonts name LiberationMono-Regular
korvel-cli --json fonts file 'Liberation Sans'
echo "a Simplified-Chinese full name, found as read:"
name=$(korvel-cli fonts name gbsn00lp.ttf) && echo "$name" && korvel-cli fonts file "$name" || true
