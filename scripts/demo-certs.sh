#!/usr/bin/env bash
# Makes the test certificates of the demo's signers in CERTS (build folder BUILD):
#   MY/ivanova.cer|key        IVANOVA's certificate in store "MY"
#   tokens/token1             a software token (PIN 12345678) with PETROV's key and the
#                             organisation's key (OGRN) of GLAVVRACH
#   petrov.key, glavvrach.key their key numbers, the users' S_USER.SERT
# The SNILS are those of the demo users.
set -euo pipefail
umask 077 # the private keys (vesk-testcerts writes them 0600 in any case) are the user's alone
build=$1
certs=$2
testcerts="$build/tools/certs/vesk-testcerts"
org="ГБУЗ ГКБ №1"
rm -rf "$certs"
mkdir -p "$certs/MY" "$certs/tokens"
"$testcerts" ca --out "$certs/CA" >/dev/null
"$testcerts" issue --ca "$certs/CA" --name ivanova --sn "Иванова" --g "Марина Олеговна" \
    --cn "Иванова Марина Олеговна" --snils 23456789099 --o "$org" --store "$certs/MY" >/dev/null
token=$("$testcerts" token --tokens "$certs/tokens" --folder token1 --label "Rutoken ECP Demo" --pin 12345678)
"$testcerts" issue --ca "$certs/CA" --name petrov --sn "Петров" --g "Алексей Николаевич" \
    --cn "Петров Алексей Николаевич" --snils 34567890123 --o "$org" --token "$token" |
    cut -f2 | tr -d '\n' >"$certs/petrov.key"
"$testcerts" issue --ca "$certs/CA" --name glavvrach --sn "Белов" --g "Сергей Андреевич" --cn "$org" \
    --snils 12345678964 --ogrn 1027700132195 --o "$org" --token "$token" |
    cut -f2 | tr -d '\n' >"$certs/glavvrach.key"
touch "$certs/ready"
