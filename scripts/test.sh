#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/elapsed.sh
elapsed_on_exit "scripts/test.sh"
bash scripts/deps.sh
bash scripts/build.sh
build=${VESK_BUILD_DIR:-build}
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 900 "$@"
