# demo: the output descriptor of an audio profile (ac3, 448 kbps, 48 kHz, 5.1)
set -euo pipefail
korvel-cli profile 1 7 5 3
korvel-cli --json profile 0 0 0 0
