# Sourced by the scripts: `elapsed_on_exit NAME` prints, when the script ends (also on a
# failure), how long it took, so that a slow step shows where it is.
elapsed_text() {
    local s=$((SECONDS - ${1:-0}))
    if [ "$s" -ge 60 ]; then
        printf '%d мин %02d с' $((s / 60)) $((s % 60))
    else
        printf '%d с' "$s"
    fi
}

elapsed_on_exit() {
    elapsed_name=$1
    elapsed_start=$SECONDS
    trap 'echo "$elapsed_name: $(elapsed_text "$elapsed_start")" >&2' EXIT
}
