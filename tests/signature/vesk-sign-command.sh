#!/bin/sh
# vesk-sign signs with a store certificate and a token key; openssl and vesk-sign --verify accept
# the signatures, --verify checks the chain only with --ca and says so, and refuses a changed text.
set -eu
sign=$1 testcerts=$2 module=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
keys=$("$testcerts" demo --store "$dir/MY" --tokens "$dir/tokens")
petrova=$(echo "$keys" | awk '$1 == "petrova" { print $2 }')
export VESK_STORE_DIR="$dir/MY" VESK_SOFTTOKEN_DIR="$dir/tokens" VESK_PKCS11_MODULE="$module"
head -c 102400 /dev/urandom > "$dir/text"
printf '12345678\n' > "$dir/pin"
chmod 600 "$dir/pin"
openssl x509 -engine gost -inform DER -in "$dir/CA/ca.cer" -out "$dir/ca.pem" 2>/dev/null

"$sign" --cert "$dir/MY/ivanov.cer" --in "$dir/text" --out "$dir/store.der"
"$sign" --token-key "$petrova" --pin-file "$dir/pin" --in "$dir/text" --out "$dir/token.der"
# Without a PIN file the PIN is asked for on standard input.
printf '12345678\n' | "$sign" --token-key "$petrova" --in "$dir/text" --out "$dir/prompted.der" 2>/dev/null
for s in store token prompted; do
    openssl cms -verify -engine gost -inform DER -in "$dir/$s.der" -binary -content "$dir/text" \
        -CAfile "$dir/ca.pem" -purpose any -out /dev/null
    "$sign" --verify "$dir/$s.der" --in "$dir/text"
done

# --verify says whether it checked the certificate chain; with --ca it checks it against that CA.
"$sign" --verify "$dir/store.der" --in "$dir/text" >"$dir/out"
grep -q "Цепочка сертификатов НЕ проверялась" "$dir/out"
for ca in "$dir/CA/ca.cer" "$dir/ca.pem"; do
    "$sign" --verify "$dir/token.der" --in "$dir/text" --ca "$ca" >"$dir/out"
    grep -q "Цепочка сертификатов проверена" "$dir/out"
done
"$testcerts" ca --out "$dir/otherCA" >/dev/null
if "$sign" --verify "$dir/store.der" --in "$dir/text" --ca "$dir/otherCA/ca.cer" >"$dir/out"; then
    echo "a signature was accepted against a CA that did not issue its certificate"; exit 1
fi
grep -q "цепочка сертификатов не ведет к удостоверяющему центру" "$dir/out"
if "$sign" --verify "$dir/store.der" --in "$dir/text" --ca "$dir/text" 2>"$dir/err"; then
    echo "a text was accepted as a CA"; exit 1
fi
grep -q "Не удалось загрузить сертификат удостоверяющего центра" "$dir/err"

# Keys are written for their owner only; a key others can read is refused with the fix.
for key in "$dir/MY/ivanov.key" "$dir/tokens/token1/petrova.key" "$dir/CA/ca.key"; do
    test "$(stat -c %a "$key")" = 600
done
chmod 644 "$dir/MY/ivanov.key"
if "$sign" --cert "$dir/MY/ivanov.cer" --in "$dir/text" --out "$dir/x.der" 2>"$dir/err"; then
    echo "a key others can read signed"; exit 1
fi
grep -q "chmod 600 $dir/MY/ivanov.key" "$dir/err"
chmod 600 "$dir/MY/ivanov.key"
# So is a PIN file others can read.
chmod 644 "$dir/pin"
if "$sign" --token-key "$petrova" --pin-file "$dir/pin" --in "$dir/text" --out "$dir/x.der" 2>"$dir/err"; then
    echo "a PIN file others can read was used"; exit 1
fi
grep -q "chmod 600 $dir/pin" "$dir/err"
chmod 600 "$dir/pin"

printf 'x' >> "$dir/text"
if "$sign" --verify "$dir/token.der" --in "$dir/text"; then
    echo "a changed text was accepted"; exit 1
fi
# Refusals end with a message and a non-zero code.
if "$sign" --cert "$dir/MY/sidorov-expired.cer" --in "$dir/text" --out "$dir/x.der" 2>"$dir/err"; then
    echo "an expired certificate signed"; exit 1
fi
grep -q "уже истек" "$dir/err"
if "$sign" --verify "$dir/text" --in "$dir/text" 2>/dev/null; then
    echo "a text was accepted as a signature"; exit 1
fi
echo ok
