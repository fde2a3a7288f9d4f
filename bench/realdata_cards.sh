#!/usr/bin/env bash
# zorvel-cli --card on the real card scans, against their hand-marked
# photographs (bench/realdata_cards.tsv): found or failed, the cut boxes, the
# share of each cut outside its photograph and its coverage of the
# photograph's largest mount-free rectangle, for each scan turned, scaled,
# cropped, on scanner background and re-compressed by known transforms (see
# bench/realdata_cards.py; --set base|grid|sample, --quiet for the misses
# and totals only).
#
#   bench/realdata_cards.sh                  # build/, ../shared/realdata
#   BUILD=build REALDATA=/path/to/realdata bench/realdata_cards.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
REALDATA=${REALDATA:-$(pwd)/../../shared/realdata}
cmake --build "$BUILD" --target zorvel-cli >/dev/null
/usr/bin/python3 bench/realdata_cards.py --cli "$BUILD/bin/zorvel-cli" --realdata "$REALDATA" "$@"
