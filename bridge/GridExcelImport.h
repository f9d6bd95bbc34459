#pragma once
// Reads a workbook's sheet into a string grid (or every sheet into a sheet-tab view): the
// texts as the sheet shows them, merged cells, sizes, the cells' look, outlines and print
// orientation.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "bridge/GridExcelOptions.h"

namespace sorvelin::engine {
class TXlsFile;
struct TDvrFormat;
class TCellValue;
} // namespace sorvelin::engine
namespace sorvelin::grid {
class TColumnWidths;
struct TCellProperties;
class TStringGrid;
class TGridWorkbook;
} // namespace sorvelin::grid

namespace sorvelin::bridge {

class TGridExcelUnits;
class TSheetImport;

struct TImportOptions {
    bool Formulas = true; // formula texts instead of their results
    bool Images = true;
    bool Comments = true;
    bool CellFormatting = true;       // fonts, colours, alignment, rotation
    bool IgnoreNumericFormat = false; // numbers as raw numbers or dates rather than their shown text
    bool CellSizes = true;            // column widths and row heights
    bool LockedCellsAsReadonly = false;
    bool Html = false;        // cell texts as HTML
    bool PrintOptions = true; // print orientation and centring
    bool Outlines = true;     // row outline groups become nodes
    bool Hyperlinks = true;
    bool ClearCells = true;   // empty the grid (and the tab list) first
    bool ResizeGrid = true;   // fit the grid's counts to the sheet
    bool ActiveSheet = false; // with a sheet-tab view, select the workbook's active sheet's tab at the end
    bool HiddenSheets = true; // with a sheet-tab view, hidden sheets become tabs too

    void Assign(const TImportOptions& source) { *this = source; }
};

class TGridExcelImport {
public:
    grid::TStringGrid* StringGrid() const { return FStringGrid; }
    grid::TGridWorkbook* GridWorkbook() const { return FGridWorkbook; }
    // Setting either clears the other.
    void SetStringGrid(grid::TStringGrid* grid);
    void SetGridWorkbook(grid::TGridWorkbook* view);

    TImportOptions ImportOptions;
    TLocationOptions LocationOptions;
    int32_t Zoom() const { return FZoom; }
    // Percent; outside 10..400 it is 0: the sheet's own zoom applies.
    void SetZoom(int32_t value) { FZoom = value < 10 || value > 400 ? 0 : value; }
    std::u16string Version() const { return u"2.17.1"; }
    TExportProgressEvent OnProgress;

    // Opens FileName (format detected from the content, in the engine's recovery mode) and
    // imports the sheet named SheetName, or the workbook's active sheet when SheetName is
    // empty. A file that cannot be opened raises before the grid changes.
    void ImportFile(const std::u16string& FileName, const std::u16string& SheetName = {});
    // As ImportFile, handing the workbook read to the caller, to be freed where that costs nobody time.
    std::shared_ptr<void> ImportFileKeepingWorkbook(const std::u16string& FileName,
                                                    const std::u16string& SheetName = {});
    // Imports from a workbook that is already open.
    void Import(engine::TXlsFile& xls);
    // Whether ImportFile (FileName, SheetName) reads the sheet's cells as the workbook loads, the
    // load on a thread of its own and the reading of its rows on another.
    bool ReadsWhileLoading(const std::u16string& SheetName) const;
    // What the last ImportFile passed over as damaged ("2 pictures could not be read"); empty
    // when it read everything.
    const std::u16string& Lost() const { return FLost; }

private:
    friend class TWorkbookFileLoad; // sizes the columns while the file is read
    friend class TSheetImport;      // the steps of ImportSheet
    // Cells of the sheet to import read while the workbook still was.
    struct TEarlyCells;
    // Opens the file into xls, reading the cells of the sheet it opens on meanwhile; null when
    // they cannot be read so (then the import reads them from the finished workbook).
    std::unique_ptr<TEarlyCells> OpenReadingAhead(engine::TXlsFile& xls, const std::u16string& fileName);
    void ImportSheet(engine::TXlsFile& xls, grid::TStringGrid& grid);
    // The format as a cell's look, over what the look holds already.
    static void ApplyFormatTo(engine::TXlsFile& xls, grid::TCellProperties& look, const engine::TDvrFormat& format,
                              const engine::TCellValue& shown, double zoom);
    void ImportImages(engine::TXlsFile& xls, grid::TStringGrid& grid, double zoom);
    void ImportComments(engine::TXlsFile& xls, grid::TStringGrid& grid, int32_t row);
    void ImportHyperlinks(engine::TXlsFile& xls, grid::TStringGrid& grid, int32_t lastRow, int32_t lastCol);
    void ImportOutlines(engine::TXlsFile& xls, grid::TStringGrid& grid, int32_t from, int32_t to);
    // Keeps beside each cell that shows a number's text the number itself and its format, and
    // beside a Boolean, an error or a text that typing would read as something else what the cell
    // is, so that the value, not its shown text typed anew, is what saving the grid writes.
    void ImportValues(engine::TXlsFile& xls, grid::TStringGrid& grid, int32_t lastRow, int32_t lastCol);

    grid::TStringGrid* FStringGrid = nullptr;
    grid::TGridWorkbook* FGridWorkbook = nullptr;
    int32_t FZoom = 0;
    int32_t FSheetNum = 0;
    int32_t FSheetTot = 0;
    // While an import takes early cells.
    TEarlyCells* FEarly = nullptr;
    // Where an import that reads the cells with the file measures their texts as it goes (by the
    // grid's rows and columns, the first row apart), and whether the grid of the last import holds
    // exactly the texts measured.
    grid::TColumnWidths* FReadWidths = nullptr;
    bool FReadWidthsHold = false;
    // Where an import counts the bytes of the file read so far, for progress; none when null.
    std::atomic<std::int64_t>* FBytesRead = nullptr;
    std::u16string FLost;
};

} // namespace sorvelin::bridge
