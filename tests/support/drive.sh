# Running the scripted driver from the shell tests; sourced by tests/e2e/*.sh, which set
# $drive to the driver and $fail to 0 first.
#
#   run NAME STATUS OUTPUT SCRIPT   feeds SCRIPT to the driver; where the exit status or the
#                                   printed text differ from STATUS and OUTPUT, says so and
#                                   sets fail=1
run() {
    local got status
    got=$(printf '%s' "$4" | "$drive" 2>&1)
    status=$?
    if [ "$status" != "$2" ] || [ "$got" != "$3" ]; then
        printf 'FAIL %s: status %s (wanted %s)\n--- got\n%s\n--- wanted\n%s\n' "$1" "$status" "$2" "$got" "$3"
        fail=1
    fi
}
