#!/usr/bin/env bash
# Installs everything, builds and runs quorvan in the current directory.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATION_TESTS=OFF -DSTATION_BENCH=OFF >/dev/null
ninja -C "$here/build" quorvan velmora
exec "$here/build/quorvan/quorvan" "$@"
