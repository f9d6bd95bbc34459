#!/usr/bin/env bash
# Fails when an engine folder includes a header of a folder above it. The folders
# form a stack, lowest first; folders on one line are side by side and may not
# include each other.
set -euo pipefail
cd "$(dirname "$0")/.."

levels=(
    "foundation"
    "formats"
    "formulas"
    "model"
    "drawing"
    "features"
    "xls xlsx"
    "api"
)

declare -A level
for i in "${!levels[@]}"; do
    for folder in ${levels[$i]}; do level[$folder]=$i; done
done

status=0
while IFS= read -r file; do
    from=${file#engine/}
    from=${from%%/*}
    if [[ -z ${level[$from]+x} ]]; then
        echo "$file: folder engine/$from is not in the stack of scripts/check_include_stack.sh"
        status=1
        continue
    fi
    # A relative path could climb out of the folder unseen.
    if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*\.\./' "$file"; then
        echo "$file: includes by a relative path; name engine headers from the top (\"engine/...\")"
        status=1
    fi
    while IFS=: read -r line to; do
        if [[ -z ${level[$to]+x} ]]; then
            echo "$file:$line: includes engine/$to, which is not in the stack"
            status=1
        elif [[ $to != "$from" && ${level[$to]} -ge ${level[$from]} ]]; then
            echo "$file:$line: engine/$from includes engine/$to, which is not below it"
            status=1
        fi
    done < <(grep -noE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]engine/[^/">]+' "$file" |
        sed -E 's#^([0-9]+):.*engine/#\1:#')
done < <(find engine -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.inc' \) | sort)

# Outside the engine only its public face (engine/api) and its foundation are included; the rest
# of the engine is its own inside. The tests of an inner folder (tests/engine/<folder>) may reach
# into it.
public=(api foundation)
outside=(bridge app gui tools tests/bridge tests/app tests/gui tests/grid tests/platform
    tests/e2e)
while IFS= read -r file; do
    while IFS=: read -r line to; do
        if [[ " ${public[*]} " != *" $to "* ]]; then
            echo "$file:$line: includes engine/$to, which is inside the engine; use engine/api"
            status=1
        fi
    done < <(grep -noE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]engine/[^/">]+' "$file" |
        sed -E 's#^([0-9]+):.*engine/#\1:#')
    # The workbook object's inside is the engine's own, though it sits beside its face.
    if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]engine/api/XlsFileInside\.h' "$file"; then
        echo "$file: includes engine/api/XlsFileInside.h, which only the engine and its inner tests use"
        status=1
    fi
done < <(for d in "${outside[@]}"; do [[ -d $d ]] && find "$d" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.inc' \); done | sort)
exit $status
