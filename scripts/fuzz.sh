#!/usr/bin/env bash
# Builds the fuzz harnesses of tests/fuzz with clang, libFuzzer, AddressSanitizer and UBSan
# (into ./build-fuzz, or $VESK_FUZZ_BUILD_DIR) and runs one of them:
#   bash scripts/fuzz.sh NAME [libFuzzer options...]
#   bash scripts/fuzz.sh soap -max_total_time=600
# NAME is one of: prepare_xml soap base64 config cert_info clearing_statement transform
# xlsx_template simulator. The corpus grows in build-fuzz/corpus/NAME from the harness's seeds;
# an input that crashes is written to build-fuzz/findings/NAME/. Once it is fixed, copy it into
# tests/fuzz/findings/NAME/: the ordinary test fuzz_NAME replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/elapsed.sh
start=$SECONDS
name=${1:?"harness name"}
shift
build=${VESK_FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target "fuzz_$name"
echo "Сборка fuzz_$name: $(elapsed_text "$start")"

corpus="$build/corpus/$name"
findings="$build/findings/$name"
mkdir -p "$corpus" "$findings"
seeds=()
while IFS= read -r seed; do
    [ -n "$seed" ] && seeds+=("$seed")
done <"$build/tests/fuzz/fuzz_$name.seeds"
[ -d "tests/fuzz/findings/$name" ] && seeds+=("tests/fuzz/findings/$name")

# libFuzzer takes folders only: single seed files are copied into the corpus.
dirs=()
for s in "${seeds[@]}"; do
    if [ -d "$s" ]; then dirs+=("$s"); else cp -f "$s" "$corpus/"; fi
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
dict=()
case $name in
prepare_xml | soap | transform | xlsx_template | simulator) dict=("-dict=tests/fuzz/xml.dict") ;;
esac
exec "$build/tests/fuzz/fuzz_$name" "${dict[@]}" -artifact_prefix="$findings/" -timeout=30 \
    -rss_limit_mb=4096 -print_final_stats=1 "$@" "$corpus" "${dirs[@]}"
