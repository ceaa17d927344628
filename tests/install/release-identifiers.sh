#!/bin/sh
# A release build (the package build) refuses the placeholders of the identifiers the register and
# the regional node assign: the configuration stops at once, naming every identifier still
# missing. Given them all, it configures, and the program it builds says nothing of a test build.
set -eu
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
all="VESK_CLIENT_ENTITY_ID VESK_SYSTEM_ID_PRIMARY VESK_SYSTEM_ID_SECONDARY VESK_SECOND_NODE_HOST
VESK_RESIGN_SYSTEM_1 VESK_RESIGN_SYSTEM_2 VESK_RESIGN_SYSTEM_3 VESK_OTHER_LOGIN_1 VESK_OTHER_LOGIN_2"
configure() {
    name=$1
    shift
    cmake -S "$src" -B "$work/$name" -G Ninja -DVESK_RELEASE=ON -DVESK_BUILD_GUI=OFF -DVESK_BUILD_TESTS=OFF \
        -DVESK_BUILD_BENCH=OFF "$@" >"$work/$name.log" 2>&1
}
named() {
    grep -q "$1" "$work/$2.log"
}

echo "== nothing given"
configure none && fail "a release build with placeholders configured"
cat "$work/none.log"
for name in $all; do
    named "$name" none || fail "the refusal does not name $name"
done
[ ! -f "$work/none/generated/core/BuildVersion.h" ] || fail "the refused build went on"

given="-DVESK_CLIENT_ENTITY_ID=3f2504e0-4f89-11d3-9a0c-0305e82c3301 -DVESK_SYSTEM_ID_PRIMARY=emdr-oblk-101
-DVESK_SYSTEM_ID_SECONDARY=emdr-oblk-102 -DVESK_SECOND_NODE_HOST=10.20.30.40 -DVESK_RESIGN_SYSTEM_1=emdr-rmis-517
-DVESK_RESIGN_SYSTEM_2=emdr-rmis-518 -DVESK_RESIGN_SYSTEM_3=rmis-oblast"
echo "== two still missing"
# shellcheck disable=SC2086
configure some $given && fail "a release build with two placeholders configured"
cat "$work/some.log"
named VESK_OTHER_LOGIN_1 some && named VESK_OTHER_LOGIN_2 some || fail "the missing two are not named"
named VESK_CLIENT_ENTITY_ID some && fail "a given identifier is named as missing"

echo "== all given"
# shellcheck disable=SC2086
configure all $given -DVESK_OTHER_LOGIN_1=EXCHANG -DVESK_OTHER_LOGIN_2=REGIONAL-EXCHANGE ||
    { cat "$work/all.log"; fail "a release build with every identifier did not configure"; }
grep -q '^#define VESK_PLACEHOLDER_IDENTIFIERS ""$' "$work/all/generated/core/BuildVersion.h" ||
    fail "the release build still counts as a test build"
echo "ok"
