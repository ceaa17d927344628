#!/usr/bin/env bash
# Installs what is missing, builds, creates the demo database when it is missing, points the
# client's configuration at it and starts the client with the sending-service simulator and the
# regional node stub beside it. Extra arguments go to the client
# (for example: LOGIN IVANOVA 123). Only the programs the demo runs are built, in the build folder
# of scripts/test.sh, which builds the rest later.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/elapsed.sh
start=$SECONDS
bash scripts/deps.sh
bash scripts/build.sh vesk_demo_programs
build=${VESK_BUILD_DIR:-build}
data=${XDG_DATA_HOME:-$HOME/.local/share}/VESK
db="$data/demo/vesk-demo.fdb"

# Test certificates of the demo's signers, made once: IVANOVA signs with a certificate of store
# "MY", PETROV with a key on a software token, GLAVVRACH with the organisation's certificate (its
# OGRN) on the same token. The SNILS are those of the demo users.
certs="$data/demo/certs"
[ -f "$certs/ready" ] || bash scripts/demo-certs.sh "$build" "$certs"
export VESK_STORE_DIR="$certs/MY"
export VESK_SOFTTOKEN_DIR="$certs/tokens"
export VESK_PKCS11_MODULE="$(cd "$build" && pwd)/tools/softtoken/libvesk-softtoken.so"
# A new demo database gets its history from the road itself: these credentials sign through the
# client's own routines and the simulator posts, registers, answers and refuses.
"$build/tools/demo/vesk-demo" "$db" --config "$build/app/vesk.ini" --sert "IVANOVA=$certs/MY/ivanova.cer" \
    --sert "PETROV=$certs/petrov.key" --sert "GLAVVRACH=$certs/glavvrach.key" --sign-with-pin 12345678
echo "Подписи: IVANOVA — сертификат хранилища, PETROV и GLAVVRACH — ключи программного токена (PIN 12345678)."

# The outside parties beside the client: the regional node stub at the demo's node address and
# the sending service with the register, answering every few seconds. Both stop with the client.
mkdir -p "$data/demo"
"$build/tools/nodestub/vesk-nodestub" --port 18089 2>>"$data/demo/nodestub.log" >/dev/null &
stub=$!
"$build/tools/simulator/vesk-simulator" --db "$db" --loop --interval 3000 --notices \
    --schemas "$(pwd)/tools/demo/semd" >>"$data/demo/simulator.log" 2>&1 &
simulator=$!
trap 'kill "$stub" "$simulator" 2>/dev/null || true' EXIT

cat <<EOF
Демонстрация готова за $(elapsed_text "$start"); запускается клиент.
Пользователи (пароль): IVANOVA, PETROV (123) подписывают; GLAVVRACH (glav) подписывает, ставит
  подпись организации и отправляет; ADMIN, SYSDBA (masterkey) администрируют; SIDOROVA (123) видит
  статистику; POISK (123) ищет во всех ЛПУ; ADM_PELD (peld) строит отчёт для ПЕЛД.
  Вход без диалога: bash scripts/demo.sh LOGIN IVANOVA 123
Журналы: $data/demo/simulator.log (сервис отправки и реестр),
  $data/demo/nodestub.log (заглушка регионального узла), ошибки клиента: $(cd "$build" && pwd)/app/ErrorLog.txt.
Новая демонстрационная база: удалите $data/demo и запустите снова.
EOF

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Нет графического дисплея: клиент запускается в виртуальном дисплее Xvfb."
    xvfb-run -a -s "-screen 0 1280x800x24" "$build/app/vesk" "$@"
else
    "$build/app/vesk" "$@"
fi
