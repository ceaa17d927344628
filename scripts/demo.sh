#!/usr/bin/env bash
# Installs what is missing, builds, creates the demo database when it is missing, points the
# client's configuration at it and starts the client with the sending-service simulator and the
# regional node stub beside it. Extra arguments go to the client
# (for example: LOGIN IVANOVA 123). Only the programs the demo runs are built, in the build folder
# of scripts/test.sh, which builds the rest later.
# With SERVER as the first argument the same demo runs on a private Firebird server on a free local
# port, every employee under a server account of his own (the configuration holds no account):
#   bash scripts/demo.sh SERVER [LOGIN IVANOVA 123]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/elapsed.sh
start=$SECONDS
server=false
if [ "${1:-}" = SERVER ]; then
    server=true
    shift
fi
bash scripts/deps.sh
bash scripts/build.sh vesk_demo_programs
build=${VESK_BUILD_DIR:-build}
data=${XDG_DATA_HOME:-$HOME/.local/share}/VESK
db="$data/demo/vesk-demo.fdb"
stop=()
# What the demo started ends with it; the database server is killed when it does not end at once.
stop_all() {
    local pid left
    [ ${#stop[@]} -gt 0 ] || return 0
    kill "${stop[@]}" 2>/dev/null || true
    for _ in $(seq 50); do
        left=()
        for pid in "${stop[@]}"; do
            kill -0 "$pid" 2>/dev/null && left+=("$pid")
        done
        [ ${#left[@]} -gt 0 ] || return 0
        sleep 0.1
    done
    kill -KILL "${left[@]}" 2>/dev/null || true
}
trap stop_all EXIT

# The private server of the demo: a Firebird root of its own under the demo's folder with a copy of
# the security database whose SYSDBA password is the demo's, listening on a free port of 127.0.0.1.
start_server() {
    local root="$data/demo-server" system
    system=$(dirname "$(readlink -f "$(ldconfig -p | awk '/libfbclient.so.2 /{print $NF; exit}')")")/firebird/3.0
    mkdir -p "$root/intl"
    for entry in plugins lib firebird.msg plugins.conf; do
        [ -e "$root/$entry" ] || ln -s "$system/$entry" "$root/$entry"
    done
    cp -n "$system/intl/libfbintl.so" "$system/intl/fbintl.conf" "$root/intl/"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    # Written before anything runs under this root: without it the engine takes the system's
    # security database for this root's.
    cat >"$root/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $root/security3.fdb
ServerMode = Super
IpcName = vesk-demo-$port
GuardianOption = 0
CONF
    if [ ! -f "$root/security.ready" ]; then
        install -m 600 /var/lib/firebird/3.0/system/security3.fdb "$root/security3.fdb"
        printf "create or alter user SYSDBA password 'masterkey' using plugin Srp;\ncommit;\n" |
            FIREBIRD="$root" isql-fb -q -user SYSDBA "$root/security3.fdb"
        touch "$root/security.ready"
    fi
    FIREBIRD="$root" /usr/sbin/firebird >>"$root/server.log" 2>&1 &
    stop+=($!)
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.1
    done
    db="127.0.0.1/$port:$root/vesk-demo.fdb"
    # The demo's builder and the sending service's simulator work as SYSDBA.
    export ISC_USER=SYSDBA ISC_PASSWORD=masterkey
}
accounts=()
if $server; then
    start_server
    # The same set-up as "vesk ACCOUNTS"; ADMIN's account gets the password admin.
    accounts=(--accounts admin)
fi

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
    --sert "PETROV=$certs/petrov.key" --sert "GLAVVRACH=$certs/glavvrach.key" --sign-with-pin 12345678 \
    "${accounts[@]}"
echo "Подписи: IVANOVA — сертификат хранилища, PETROV и GLAVVRACH — ключи программного токена (PIN 12345678)."

# The outside parties beside the client: the regional node stub at the demo's node address and
# the sending service with the register, answering every few seconds. Both stop with the client.
mkdir -p "$data/demo"
"$build/tools/nodestub/vesk-nodestub" --port 18089 2>>"$data/demo/nodestub.log" >/dev/null &
stop+=($!)
"$build/tools/simulator/vesk-simulator" --db "$db" --loop --interval 3000 --notices \
    --schemas "$(pwd)/tools/demo/semd" >>"$data/demo/simulator.log" 2>&1 &
stop+=($!)

admins="ADMIN, SYSDBA (masterkey)"
how="bash scripts/demo.sh LOGIN IVANOVA 123"
if $server; then
    admins="ADMIN (admin), SYSDBA (masterkey, администратор сервера)"
    how="bash scripts/demo.sh SERVER LOGIN IVANOVA 123"
fi
cat <<EOF
Демонстрация готова за $(elapsed_text "$start"); запускается клиент.
Пользователи (пароль): IVANOVA, PETROV (123) подписывают; GLAVVRACH (glav) подписывает, ставит
  подпись организации и отправляет; $admins администрируют; SIDOROVA (123) видит
  статистику; POISK (123) ищет во всех ЛПУ; ADM_PELD (peld) строит отчёт для ПЕЛД.
  Вход без диалога: $how
Журналы: $data/demo/simulator.log (сервис отправки и реестр),
  $data/demo/nodestub.log (заглушка регионального узла), ошибки клиента: $(cd "$build" && pwd)/app/ErrorLog.txt.
Новая демонстрационная база: удалите $data/demo и запустите снова.
EOF
if $server; then
    echo "База данных на сервере Firebird ($db): каждый сотрудник входит под своей учетной записью"
    echo "  сервера. Новая база: удалите также $data/demo-server."
fi

# The client has the credentials of its configuration or of the employee, never the builder's.
unset ISC_USER ISC_PASSWORD
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Нет графического дисплея: клиент запускается в виртуальном дисплее Xvfb."
    xvfb-run -a -s "-screen 0 1280x800x24" "$build/app/vesk" "$@"
else
    "$build/app/vesk" "$@"
fi
