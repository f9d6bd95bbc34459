#pragma once
// Reads a workbook's sheet into a string grid (or every sheet into a sheet-tab view).
#include <string>

#include "bridge/GridExcelOptions.h"

namespace sorvelin::grid {
class TStringGrid;
class TGridWorkbook;
} // namespace sorvelin::grid

namespace sorvelin::bridge {

struct TImportOptions {
    bool Formulas = true; // formula texts instead of their results
    bool Images = true;
    bool Comments = true;
    bool CellFormatting = true; // fonts, colours, borders, alignment
    bool CellSizes = true;      // column widths and row heights
    bool PrintOptions = true;
    bool Outlines = true;
    bool Hyperlinks = true;
    bool ActiveSheet = false; // import the workbook's active sheet
    bool IgnoreNumericFormat = false;
    bool LockedCellsAsReadonly = false;
    bool Html = false;
    bool ClearCells = true; // empty the grid first
    bool ResizeGrid = true; // fit the grid's counts to the sheet
    bool HiddenSheets = true;
};

class TGridExcelImport {
public:
    grid::TStringGrid* StringGrid = nullptr;
    grid::TGridWorkbook* GridWorkbook = nullptr;
    TImportOptions ImportOptions;
    TLocationOptions LocationOptions;

    // Opens FileName (format detected from the content) and imports the sheet named
    // SheetName, or the workbook's active sheet when SheetName is empty.
    void XLSImport(const std::u16string& FileName, const std::u16string& SheetName = {});
};

} // namespace sorvelin::bridge
