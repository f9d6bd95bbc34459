#pragma once
// Writes a string grid into a new workbook and saves it as xlsx or xls.
#include <cstdint>
#include <string>

#include "bridge/GridExcelOptions.h"

namespace sorvelin::grid {
class TStringGrid;
}

namespace sorvelin::bridge {

struct TExportOptions {
    bool CellSizes = true;
    bool Formulas = true; // a text that begins with "=" becomes a formula
    bool CellFormatting = true;
    bool WordWrapped = true;
    bool Images = true;
    bool Comments = true;
    bool Checkboxes = true;
    bool ShowGridLines = true;
    bool CellMargins = true;
    bool PrintOptions = true;
    bool Outlines = true;
    bool UseExcelStandardColorPalette = true;
    bool CellsAsStrings = false;
    bool RawHTML = false;
    bool RawRTF = false;
    bool HiddenColumns = false;
    bool HiddenRows = false;
    bool HardBorders = false;
    bool ReadonlyCellsAsLocked = false;
    bool SummaryRowsBelowDetail = false;
    int32_t Hyperlinks = 1; // how cell links are written; 1 writes them as workbook hyperlinks
};

class TGridExcelExport {
public:
    grid::TStringGrid* StringGrid = nullptr;
    TExportOptions ExportOptions;
    TLocationOptions LocationOptions;

    // Writes StringGrid into a new workbook (its active sheet renamed to SheetName when
    // one is given) and saves it to FileName, overwriting; the extension picks the format.
    void XLSExport(const std::u16string& FileName, const std::u16string& SheetName = {});
};

} // namespace sorvelin::bridge
