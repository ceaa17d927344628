#!/usr/bin/env bash
# Configures and builds into ./build (or $VESK_BUILD_DIR): everything, or the targets named as
# arguments (for example: vesk_demo_programs, what scripts/demo.sh runs).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/elapsed.sh
elapsed_on_exit "Сборка"
build=${VESK_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
