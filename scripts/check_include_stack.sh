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
# of the engine is its own inside. Tests may reach into it to build and check what they test.
public=(api foundation)
outside=(bridge app gui tools bench fuzz)
# Benchmarks and fuzz targets that time or fuzz an inner reader or writer directly, and why; these
# may include the inside of the engine.
declare -A inner=(
    [bench/counts_and_chains.cpp]="times the defined-name list and the recalculation driver over counts and chains"
    [bench/formula_eval.cpp]="times the formula evaluator over an in-memory sheet, without a workbook"
    [bench/number_format.cpp]="times the number formatter without a workbook"
    [bench/model_cells.cpp]="times the sheet's cell store and the memory a cell costs"
    [bench/xls_load.cpp]="times the BIFF8 loader into the workbook model"
    [bench/xlsx_containers.cpp]="times the XML reader and the zip reader and writer"
    [bench/xlsx_load.cpp]="times the xlsx loader into the workbook model"
    [bench/xlsx_save.cpp]="times the xlsx writer over a workbook model"
    [fuzz/biff8_formula.cpp]="fuzzes the BIFF8 formula reader and writer"
    [fuzz/biff8_records.cpp]="fuzzes the BIFF8 record classes a loader builds"
    [fuzz/blip_entries.cpp]="fuzzes the blip-store entry reader"
    [fuzz/cell_records.cpp]="fuzzes the cell, row and range record readers"
    [fuzz/cf_records.cpp]="fuzzes the conditional-format record readers"
    [fuzz/chart_substream.cpp]="fuzzes the chart substream reader"
    [fuzz/docprops_parts.cpp]="fuzzes the docProps part readers"
    [fuzz/form_controls.cpp]="fuzzes the form-control part and VML readers"
    [fuzz/formula_parser.cpp]="fuzzes the formula text parser"
    [fuzz/hlink_records.cpp]="fuzzes the HLINK record readers"
    [fuzz/nested_structures.cpp]="fuzzes the readers of nested groups, containers and chart blocks"
    [fuzz/number_format.cpp]="fuzzes the number formatter with a workbook of its own"
    [fuzz/office_art_records.cpp]="fuzzes the Office Art record readers"
    [fuzz/ole2_file.cpp]="fuzzes the compound-file reader and writer"
    [fuzz/ole2_properties.cpp]="fuzzes the property-set reader"
    [fuzz/opt_records.cpp]="fuzzes the shape property table reader"
    [fuzz/rows_read.h]="checks the rows an xlsx load publishes against the sheet it fills"
    [fuzz/shape_definition.cpp]="fuzzes the DrawingML shape package reader"
    [fuzz/shape_geometry.cpp]="fuzzes the DrawingML geometry reader"
    [fuzz/sheet_drawing_edits.cpp]="fuzzes the drawing edits over a loaded model"
    [fuzz/sheet_records.cpp]="fuzzes the sheet-level record readers"
    [fuzz/sheet_substream.cpp]="fuzzes the substream record placement"
    [fuzz/sst_records.cpp]="fuzzes the shared string table and string record readers"
    [fuzz/style_records.cpp]="fuzzes the style record readers"
    [fuzz/theme_records.cpp]="fuzzes the THEME, PLS and COUNTRY record readers"
    [fuzz/vml_drawing.cpp]="fuzzes the VML drawing readers"
    [fuzz/xls_workbook.cpp]="fuzzes the BIFF8 loader and saver over the model"
    [fuzz/xlsx_chart_part.cpp]="fuzzes the chart part reader and writer"
    [fuzz/xlsx_connections_part.cpp]="fuzzes the connections part reader and writer"
    [fuzz/xlsx_drawing_part.cpp]="fuzzes the drawing part reader and writer"
    [fuzz/xlsx_drawing_part_theme.cpp]="fuzzes the theme part reader"
    [fuzz/xlsx_load.cpp]="fuzzes the xlsx loader into the model"
    [fuzz/xlsx_package_reader.cpp]="fuzzes the package reader"
    [fuzz/xlsx_save.cpp]="fuzzes the xlsx writer over a loaded model"
    [fuzz/xlsx_sheet_features.cpp]="fuzzes the worksheet reader's formats and validations"
    [fuzz/xlsx_table_part.cpp]="fuzzes the table part reader"
    [fuzz/xlsx_table_styles.cpp]="fuzzes the styles part's table styles"
    [fuzz/xlsx_xml_reader.cpp]="fuzzes the XML reader"
    [fuzz/xlsx_zip_reader.cpp]="fuzzes the zip reader"
    [fuzz/zip_entry_crc.cpp]="fuzzes the zip reader's CRC check"
    [fuzz/zip_package_total.cpp]="fuzzes the zip reader's bound on the whole package"
    [bench/encrypted_xlsx_load.cpp]="builds or reads the workbook through the workbook object's inside"
    [fuzz/chart_options.cpp]="builds or reads the workbook through the workbook object's inside"
    [fuzz/encrypted_workbook.cpp]="builds or reads the workbook through the workbook object's inside"
    [fuzz/virtual_read.h]="builds or reads the workbook through the workbook object's inside"
)
# The engine folders a file includes from, "line:folder" each; the workbook object's inside
# (engine/api/inside) counts as the folder "api/inside".
included_folders() {
    grep -noE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]engine/[^">]+' "$1" |
        sed -E 's#^([0-9]+):.*engine/#\1:#; s#^([0-9]+):api/inside/.*#\1:api/inside#; /^[0-9]+:api\/inside$/b; s#^([0-9]+):([^/]+)/.*#\1:\2#'
}
inside_includes() {
    local line to
    while IFS=: read -r line to; do
        [[ " ${public[*]} " != *" $to "* ]] && echo "$line:$to"
    done < <(included_folders "$1")
}
for file in "${!inner[@]}"; do
    if [[ ! -f $file ]]; then
        echo "scripts/check_include_stack.sh: $file is listed as reaching into the engine but is gone"
        status=1
    elif [[ -z $(inside_includes "$file") ]]; then
        echo "scripts/check_include_stack.sh: $file is listed as reaching into the engine but includes only its face"
        status=1
    fi
done
while IFS= read -r file; do
    [[ -n ${inner[$file]+x} ]] && continue
    while IFS=: read -r line to; do
        if [[ $to == api/inside ]]; then
            # The workbook object's inside is the engine's own, though it sits beside its face.
            echo "$file:$line: includes a header of engine/api/inside, which only the engine and its inner tests use"
        else
            echo "$file:$line: includes engine/$to, which is inside the engine; use engine/api"
        fi
        status=1
    done < <(inside_includes "$file")
done < <(for d in "${outside[@]}"; do [[ -d $d ]] && find "$d" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.inc' \); done | sort)
exit $status
