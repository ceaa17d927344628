#!/bin/sh
# OpenSC's pkcs11-tool lists the software token's slots and objects.
set -eu
testcerts=$1 module=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$testcerts" demo --store "$dir/MY" --tokens "$dir/tokens" >/dev/null
out=$(VESK_SOFTTOKEN_DIR="$dir/tokens" pkcs11-tool --module "$module" -L -O 2>&1)
echo "$out"
echo "$out" | grep -q "token label *: Rutoken ECP Demo"
echo "$out" | grep -q "label: *organisation"
echo "$out" | grep -q "label: *petrova"
test "$(echo "$out" | grep -c "Certificate Object")" -eq 2
# After login the private keys are listed as well.
out=$(VESK_SOFTTOKEN_DIR="$dir/tokens" pkcs11-tool --module "$module" -O --login --pin 12345678 2>&1)
echo "$out"
test "$(echo "$out" | grep -c "Private Key Object")" -eq 2
