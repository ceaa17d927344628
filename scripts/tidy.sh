#!/usr/bin/env bash
# clang-tidy over our own sources, with the checks of .clang-tidy, from the compile commands of
# the ordinary build (./build, or $VESK_BUILD_DIR; built first when missing). Third-party and
# generated files (moc output, the build folder) are left out. Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/elapsed.sh
elapsed_on_exit "scripts/tidy.sh"
build=${VESK_BUILD_DIR:-build}
[ -f "$build/compile_commands.json" ] || bash scripts/build.sh
# The moc output some sources include must exist before they are analysed.
cmake --build "$build" -j "$(nproc)" >/dev/null
root=$(pwd -P)
# gcc's precompiled headers are of no use to clang: the files are analysed as they stand, from
# the compile commands without them.
mkdir -p "$build/tidy"
python3 - "$build/compile_commands.json" "$build/tidy/compile_commands.json" <<'EOF'
import json, re, sys
commands = json.load(open(sys.argv[1]))
for c in commands:
    c["command"] = re.sub(r" -Winvalid-pch| -include \S*/cmake_pch\.hxx", "", c["command"])
json.dump(commands, open(sys.argv[2], "w"), indent=1)
EOF
tidy=$(command -v run-clang-tidy || command -v run-clang-tidy-14)
"$tidy" -p "$build/tidy" -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option "$@" \
    "^$root/(app|widgets|core|signature|exchange|reports|workspace|users|tools|tests|bench)/.*\.(cpp|c)$"
