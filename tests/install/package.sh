#!/bin/sh
# The Debian package: cpack makes it from the built programs, it holds what an installation needs,
# lintian, appstreamcli and desktop-file-validate accept it, and the client unpacked from it answers
# without a display and finds its configuration through the link beside it.
set -eu
build=$1 program_dir=$2 version=$3 with_autosend=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/vesk_*.deb)

echo "== contents"
dpkg-deb --contents "$deb" | tee "$work/contents"
has() {
    grep -qF -- " ./$1" "$work/contents" || fail "the package has no $1"
}
template="Отчет по ЛПУ и видам документов.xlsx"
has "usr/bin/vesk -> ../lib/vesk/vesk"
has "usr/lib/vesk/vesk"
has "usr/lib/vesk/vesk-xslt"
has "usr/lib/vesk/vesk.ini -> /etc/vesk/vesk.ini"
has "usr/lib/vesk/ErrorLog.txt -> /var/log/vesk/ErrorLog.txt"
has "etc/vesk/vesk.ini"
has "usr/bin/vesk-sign"
has "usr/lib/vesk/libvesk-softtoken.so"
has "usr/share/applications/ru.kembra.vesk.desktop"
has "usr/share/metainfo/ru.kembra.vesk.metainfo.xml"
has "usr/share/icons/hicolor/scalable/apps/ru.kembra.vesk.svg"
for size in 16 24 32 48 64 128 256; do
    has "usr/share/icons/hicolor/${size}x${size}/apps/ru.kembra.vesk.png"
done
has "usr/share/man/man1/vesk.1.gz"
has "usr/share/doc/vesk/copyright"
if [ -f "$program_dir/$template" ]; then
    has "usr/lib/vesk/$template"
fi
if [ "$with_autosend" = 1 ]; then
    has "usr/bin/vesk-autosend -> ../lib/vesk/vesk-autosend"
fi

echo "== control"
dpkg-deb --field "$deb" Package Version Depends | tee "$work/control"
grep -q "^Version: $version\$" "$work/control" || fail "version"
# Found by dpkg-shlibdeps from the linked libraries, and the engines loaded at run time.
for dep in libqt6widgets6 libqt6webenginewidgets6 libfbclient2 libssl3 libengine-gost-openssl \
    firebird3.0-server-core; do
    grep -q "$dep" "$work/control" || fail "no dependency on $dep"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -q conffiles || fail "no conffiles"

echo "== lintian"
lintian_rc=0
lintian --fail-on error "$deb" >"$work/lintian" 2>&1 || lintian_rc=$?
grep -v "running with root privileges" "$work/lintian" || true
[ "$lintian_rc" -eq 0 ] || fail "lintian reports an error"

root="$work/root"
dpkg-deb -x "$deb" "$root"
echo "== appstreamcli"
appstreamcli validate --no-net "$root/usr/share/metainfo/ru.kembra.vesk.metainfo.xml" ||
    fail "appstreamcli validate"
echo "== desktop-file-validate"
desktop-file-validate "$root/usr/share/applications/ru.kembra.vesk.desktop" || fail "desktop-file-validate"

echo "== the unpacked client"
QT_QPA_PLATFORM=offscreen "$root/usr/bin/vesk" --version >"$work/version" || fail "vesk --version"
cat "$work/version"
# A build with placeholder identifiers (this one, unless made for an organisation) says so.
case "$(cat "$work/version")" in
"ВЕСК $version" | "ВЕСК $version (тестовая сборка: идентификаторы ВЕСК не заданы: VESK_"*) ;;
*) fail "vesk --version printed something else" ;;
esac
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/vesk" --help >"$work/help" ||
    fail "vesk --help without a display"
cat "$work/help"
grep -q "LOGIN пользователь пароль" "$work/help" || fail "the help names no switches"
# Started through /usr/bin, the program still reads the file beside its own file.
grep -qF "Файл настроек: $root/usr/lib/vesk/vesk.ini (ссылка на /etc/vesk/vesk.ini)" "$work/help" ||
    fail "the configuration is not read through the link beside the program"
"$root/usr/bin/vesk-sign" --help | grep -q -- "--token-key" || fail "vesk-sign --help"
echo ok
