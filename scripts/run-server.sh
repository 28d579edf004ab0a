#!/usr/bin/env bash
# Installs what the build needs, builds the server in release mode and starts it on the sample world.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIVELL_TESTS=OFF >/dev/null
cmake --build build
cd sample
exec ../build/server/brivell-server
