#!/usr/bin/env bash
# zorvel-cli --card on the real card scans, against their hand-marked
# photographs (bench/realdata_cards.tsv): found or failed, the cut boxes, the
# share of each cut outside its photograph and its coverage of the
# photograph's largest mount-free rectangle, for each scan as it is, at twice
# and half its size, with scanner background around it and turned by 1.5 and
# -2.5 degrees.
#
#   bench/realdata_cards.sh                  # build/, ../shared/realdata
#   BUILD=build REALDATA=/path/to/realdata bench/realdata_cards.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
REALDATA=${REALDATA:-$(pwd)/../../shared/realdata}
cmake --build "$BUILD" --target zorvel-cli >/dev/null
/usr/bin/python3 bench/realdata_cards.py --cli "$BUILD/bin/zorvel-cli" --realdata "$REALDATA" "$@"
