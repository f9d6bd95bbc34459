# The outside programs the shell tests compare with; sourced by tests/e2e/*.sh. The names
# are those of tests/support/Oracles.h; call the programs by the paths below (another Python
# may come first on PATH).
#
#   need_oracle NAME...   the whole script needs them: where one is missing, exit 77 (ctest
#                         reports the test as skipped), or 1 when CI=true
#   have_oracle NAME      a part of the script needs it: true when installed; else says the
#                         part is skipped (a failure when CI=true) and returns false
#   oracle_exit FAIL      ends the script: 1 when FAIL is not 0 or CI=true found an oracle
#                         missing, 77 when a part was skipped, else 0
PYTHON3=/usr/bin/python3
SOFFICE=/usr/bin/soffice
XMLLINT=/usr/bin/xmllint
UNZIP=/usr/bin/unzip
SSCONVERT=/usr/bin/ssconvert
oracle_skipped=0
oracle_failed=0

oracle_installed() { # NAME
    local lo=/usr/lib/libreoffice
    case "$1" in
    python3) [ -x "$PYTHON3" ] ;;
    python3-*)
        [[ "${1#python3-}" =~ ^[a-z0-9_]+$ ]] && [ -x "$PYTHON3" ] &&
            "$PYTHON3" -c "import ${1#python3-}" >/dev/null 2>&1 ;;
    soffice-calc) [ -x "$SOFFICE" ] && [ -f "$lo/program/libsclo.so" ] && [ -f "$lo/share/.registry/calc.xcd" ] ;;
    soffice-writer) [ -x "$SOFFICE" ] && [ -f "$lo/program/libswlo.so" ] && [ -f "$lo/share/.registry/writer.xcd" ] ;;
    xmllint) [ -x "$XMLLINT" ] ;;
    ssconvert) [ -x "$SSCONVERT" ] ;;
    unzip) [ -x "$UNZIP" ] ;;
    *) echo "FAIL: no such oracle: $1"; return 2 ;;
    esac
}

oracles_required() {
    [ "${CI:-}" = true ] || [ "${CI:-}" = 1 ]
}

have_oracle() { # NAME
    local status=0
    oracle_installed "$1" || status=$?
    [ "$status" = 0 ] && return 0
    if [ "$status" = 2 ]; then
        oracle_failed=1
    elif oracles_required; then
        echo "FAIL: $1 is not installed (scripts/deps.sh installs it; CI=true needs it)"
        oracle_failed=1
    else
        echo "SKIPPED: $1 is not installed (scripts/deps.sh installs it)"
        oracle_skipped=1
    fi
    return 1
}

need_oracle() { # NAME...
    local name
    for name in "$@"; do
        have_oracle "$name" || oracle_exit 0
    done
}

oracle_exit() { # FAIL
    if [ "$1" != 0 ] || [ "$oracle_failed" != 0 ]; then exit 1; fi
    [ "$oracle_skipped" != 0 ] && exit 77
    exit 0
}
