#pragma once
// Writes a string grid (or every tab of a sheet-tab view) into a new workbook and saves it
// as xlsx or xls: typed cells, their look, merged cells, sizes, outlines and print settings.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bridge/GridExcelOptions.h"
#include "engine/api/CellFormats.h"
#include "engine/api/TypedText.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/RichString.h"
#include "grid/StringGrid.h"

namespace sorvelin::engine {
class TXlsFile;
class TCommentProperties;
} // namespace sorvelin::engine
namespace sorvelin::grid {
class TGridWorkbook;
}

namespace sorvelin::bridge {

// CR LF and a lone CR become LF, as a workbook keeps line breaks.
std::u16string ToLfLineBreaks(std::u16string text);

class TGridExcelUnits;
// Cells read ahead of the export, and the streamed grid (bridge/export/).
struct TPreparedCell;
struct TKnownText;
struct TBlockTexts;
class TStreamedGrid;

enum class THyperlinkExportMode { None, FirstLink };

struct TExportOptions {
    bool CellSizes = true;       // row heights and column widths
    bool Formulas = true;        // a text that begins with "=" becomes a formula
    bool CellsAsStrings = false; // texts are written as strings rather than typed
    bool CellFormatting = true;  // fonts, fills, borders, alignment, wrapping, rotation
    bool WordWrapped = true;     // the grid's word wrap turns wrapping on
    bool RawHTML = false;        // a text with "<" and ">" is typed, not read as HTML
    bool RawRTF = false;         // an RTF text goes out unchanged rather than as its plain text
    bool Images = true;
    bool Comments = true;
    bool Checkboxes = true;
    bool HiddenColumns = false; // hidden columns are written too (and hidden)
    bool HiddenRows = false;
    bool HardBorders = false; // grid lines become thin borders where a cell has none
    bool ShowGridLines = true;
    bool CellMargins = true; // sizes keep the grid's cell text offset
    bool ReadonlyCellsAsLocked = false;
    bool PrintOptions = true; // scale, orientation, centring, header, footer, print titles
    bool Outlines = true;     // grid nodes become row outline levels
    bool SummaryRowsBelowDetail = false;
    bool UseExcelStandardColorPalette = true; // off: an xls palette takes the grid's colours
    THyperlinkExportMode Hyperlinks = THyperlinkExportMode::FirstLink;

    void Assign(const TExportOptions& source) { *this = source; }
};

// Export type of a cell text.
namespace TExportType {
constexpr int32_t Typed = 0, String = 1, Html = 2, Formula = 3;
}

struct TExportCellEventArgs {
    int32_t GridCol = 0;
    int32_t GridRow = 0;
    int32_t XlsCol = 0;
    int32_t XlsRow = 0;
    engine::TCellValue Value; // the text as a string value; a handler may put any value here
    engine::TDvrFormat Format;
    std::u16string DateFormat;
    std::u16string TimeFormat;
    int32_t ExportType = TExportType::Typed;
};

// A comment about to be written: a handler may change its text and its box.
struct TExportCommentEventArgs {
    int32_t GridCol = 0;
    int32_t GridRow = 0;
    int32_t XlsCol = 0;
    int32_t XlsRow = 0;
    engine::TRichString Comment;
    std::shared_ptr<engine::TCommentProperties> Properties;
};

// One side of a cell's border as the grid draws it.
struct TCellBorderPen {
    bool Visible = false;
    platform::TColor Color = platform::clBlack;
};

// The address of the first "a" tag of an HTML text: after "href", blanks, "=", blanks and a double
// quote, up to the next double quote; empty for a tag of any other shape, or no such tag.
std::u16string FirstLinkAddress(std::u16string_view html);

// Carries a border drawn by one grid cell over to its neighbours (one entry per grid column).
struct TOneRowBorder {
    bool Bottom = false;
    bool Right = false;
    engine::TExcelColor BottomColor;
    engine::TExcelColor RightColor;
};
using TRowBorderArray = std::vector<TOneRowBorder>;

// Palette entries in use (index 1..56; entry 0 unused).
using TUsedPaletteColors = std::array<bool, 57>;

// The six section texts of a grid's page header and footer as section codes.
struct THeaderFooterTexts {
    std::u16string Header;
    std::u16string Footer;
};

class TGridExcelExport {
public:
    TGridExcelExport();
    ~TGridExcelExport();
    TGridExcelExport(const TGridExcelExport&) = delete;
    TGridExcelExport& operator=(const TGridExcelExport&) = delete;

    grid::TStringGrid* StringGrid() const { return FStringGrid; }
    grid::TGridWorkbook* GridWorkbook() const { return FGridWorkbook; }
    // Setting either clears the other.
    void SetStringGrid(grid::TStringGrid* grid);
    void SetGridWorkbook(grid::TGridWorkbook* view);

    TExportOptions ExportOptions;
    TLocationOptions LocationOptions;
    std::u16string DateFormat; // offered to the typing of texts
    std::u16string TimeFormat;
    // Margin in pixels of a picture from the cell's edge it is aligned to.
    grid::TStringGrid::TPoint ImageMargin{2, 2};
    std::u16string Version() const { return u"2.17.1"; }

    // (grid, arguments), before every cell is written.
    std::function<void(grid::TStringGrid&, TExportCellEventArgs&)> OnExportCell;
    // After every exported cell.
    TExportProgressEvent OnProgress;
    // (grid, arguments), before every comment is written.
    std::function<void(grid::TStringGrid&, TExportCommentEventArgs&)> OnExportComment;
    // (grid, row, column, left, top, right, bottom): may change the sides a cell's look borders with.
    std::function<void(const grid::TStringGrid&, int32_t, int32_t, TCellBorderPen&, TCellBorderPen&, TCellBorderPen&,
                       TCellBorderPen&)>
        OnGetCellBorderProp;

    // Writes the grid (or every tab) into a new workbook, its active sheet renamed to SheetName
    // when one is given, and saves it to FileName (the extension picks the format), replacing a
    // file of that name. A failure writes no file and leaves the grid's counts as they were.
    void ExportFile(const std::u16string& FileName, const std::u16string& SheetName = {});

    // Exports into a workbook that is already open (what ExportFile does before saving).
    void Export(engine::TXlsFile& xls);

    // The look of grid cell (a, s) with text T onto F; returns the cell's text alignment.
    grid::TAlignment ExportCellLook(engine::TXlsFile& xls, const grid::TStringGrid& grid, int32_t a, int32_t s,
                                    const std::u16string& T, TUsedPaletteColors& used, int32_t span,
                                    TRowBorderArray& borders, engine::TDvrFormat& F) const;
    // The page header and footer codes of the grid's print settings.
    static THeaderFooterTexts HeaderFooter(const grid::TStringGrid& grid);
    // The formula of the print titles the grid's print settings ask for ("=$1:$2, $A:$A"); empty for none.
    // With a sheet name each area names the sheet ("=Sheet1!$1:$2, Sheet1!$A:$A"), as a defined name's
    // references must.
    static std::u16string PrintTitles(const grid::TStringGrid& grid, const std::u16string& sheetName = {});

private:
    void ExportGrid(engine::TXlsFile& xls, grid::TStringGrid& grid);
    // ExportGrid's steps: the grid refused when the sheet cannot hold it, the looks and sizes
    // started, then the rows written one by one, or a block of rows prepared ahead on workers (and
    // streamed, for a big grid saved as xlsx).
    struct TRowWriting;
    void CheckSheetLimits(const grid::TStringGrid& grid, int32_t colLimit) const;
    void StartLooks(engine::TXlsFile& xls, grid::TStringGrid& grid);
    void ExportRow(engine::TXlsFile& xls, TRowWriting& rows, int32_t r, TPreparedCell* prepared);
    void StartStream(const TRowWriting& rows);
    void ExportPreparedRows(engine::TXlsFile& xls, TRowWriting& rows, int32_t blockRows);
    void ExportPreparedBlock(engine::TXlsFile& xls, TRowWriting& rows, TPreparedCell* cells, int32_t first,
                             int32_t last, TBlockTexts* texts);
    void ExportSizes(engine::TXlsFile& xls, grid::TStringGrid& grid, const TGridExcelUnits& units);
    void ExportPrintOptions(engine::TXlsFile& xls, grid::TStringGrid& grid);
    // Whether cells may be read ahead: their text is the grid's own and nothing watches the export.
    bool CanPrepareCells(grid::TStringGrid& grid) const;
    void ExportCell(engine::TXlsFile& xls, grid::TStringGrid& grid, int32_t c, int32_t a, int32_t s, int32_t wr,
                    int32_t wc, TUsedPaletteColors& used, TRowBorderArray& borders, TPreparedCell* prepared = nullptr);
    // The format of a cell with properties of its own (its look, and the indent a picture beside its
    // text gives).
    engine::TDvrFormat OwnLook(engine::TXlsFile& xls, grid::TStringGrid& grid, int32_t a, int32_t s, int32_t wr,
                               int32_t wc, const std::u16string& text, TUsedPaletteColors& used, int32_t spanX,
                               int32_t spanY, bool base, TRowBorderArray& borders);
    struct TLookMemo;
    // In a grid without cell properties or borders a cell's look follows from a few things only:
    // the workbook format under it, whether it is fixed, its column's alignment and a line break.
    TLookMemo& PlainLook(engine::TXlsFile& xls, grid::TStringGrid& grid, int32_t a, int32_t s, int32_t wr, int32_t wc,
                         const std::u16string& text, bool lineBreak, TUsedPaletteColors& used, int32_t spanX,
                         TRowBorderArray& borders);
    // knownXf: where the index of the format, once added, is kept (null: nowhere).
    void WriteValue(engine::TXlsFile& xls, grid::TStringGrid& grid, int32_t a, int32_t s, int32_t wr, int32_t wc,
                    std::u16string text, const engine::TDvrFormat& format, int32_t* knownXf,
                    const TPreparedCell* prepared = nullptr);
    static void WriteTyped(engine::TXlsFile& xls, int32_t wr, int32_t wc, std::u16string value, int32_t type,
                           const std::u16string& dateFormat, const std::u16string& timeFormat, int32_t xf,
                           const engine::TTypedText* typed = nullptr, engine::TTypedTextFormats* formats = nullptr);
    // The text as a string, whatever typing would read in it.
    static void WriteAsText(engine::TXlsFile& xls, int32_t wr, int32_t wc, std::u16string value, int32_t xf);
    // A value read from a workbook (see grid/CellValues.h) in its own format: the cell's text is not
    // typed. A streamed grid's value is noted for the sheet part instead of stored.
    // look: the index of the cell's look in FLooks, whose cell format for the value is then found
    // once (-1: the format is the cell's own).
    void WriteHeld(engine::TXlsFile& xls, int32_t wr, int32_t wc, const grid::TCellNumber& held,
                   const std::u16string& text, const engine::TDvrFormat& format, int32_t look = -1,
                   const TPreparedCell* prepared = nullptr);
    // The cell format a held value is written with: format showing the value as it was read.
    int32_t HeldXf(engine::TXlsFile& xls, const grid::TCellNumber& held, bool lineBreak, engine::TDvrFormat format);
    // The formats offered to the typing of texts: the date, the time, and both.
    static std::vector<std::u16string> TypingDateFormats(const std::u16string& dateFormat,
                                                         const std::u16string& timeFormat);
    // The cell's pictures and check box (base cells); returns the width of a picture placed before
    // or after the text, 0 for none.
    int32_t ExportCellObjects(engine::TXlsFile& xls, grid::TStringGrid& grid, int32_t a, int32_t s, int32_t wr,
                              int32_t wc, int32_t blockWidth, int32_t blockHeight, bool& afterText);
    void ExportComment(engine::TXlsFile& xls, grid::TStringGrid& grid, int32_t a, int32_t s, int32_t wr, int32_t wc);
    void ExportHyperlink(engine::TXlsFile& xls, const grid::TStringGrid& grid, const std::u16string& text, int32_t wr,
                         int32_t wc);
    void ReportProgress(const grid::TStringGrid& grid, int32_t r);
    engine::TExcelColor MatchColor(engine::TXlsFile& xls, uint32_t color, TUsedPaletteColors& used) const;
    int32_t FormatIndex(engine::TXlsFile& xls, const engine::TDvrFormat& format);

    // The cells of a big grid saved as xlsx go from the grid to the sheet part while it is written
    // rather than through the workbook (see TStreamedGrid).
    // Whether the grid's cells can be streamed (a whole-grid scan of its texts).
    bool CanStreamCells(grid::TStringGrid& grid, int32_t firstRow, int32_t firstCol, int32_t colLimit) const;
    bool FStreamWanted = false; // the export's workbook is saved as xlsx and then dropped
    // What the file format being written holds (ExportFile sets those of xls for an xls file).
    int32_t FRowLimit = 1048576, FColLimit = 16384;
    std::unique_ptr<TStreamedGrid> FStream;
    size_t FStreamAt = 0;              // the cell being exported, in the streamed grid's order
    TKnownText* FBlockTexts = nullptr; // the texts of the block being exported, when streamed

    grid::TStringGrid* FStringGrid = nullptr;
    grid::TGridWorkbook* FGridWorkbook = nullptr;
    int32_t FSheetNum = 0;
    int32_t FSheetTot = 0;
    // Cell formats already added to the workbook of the run, by their look.
    std::vector<std::pair<engine::TDvrFormat, int32_t>> FFormatCache;
    // The looks of a sheet whose cells have no properties of their own.
    struct TLookMemo {
        int32_t BaseXf;
        bool Fixed;
        grid::TAlignment Ha;
        bool LineBreak;
        engine::TDvrFormat Format;
        int32_t Xf;
    };
    std::vector<TLookMemo> FLooks;
    // The cell formats of held values, by their look's index, format number, kind and line break.
    std::unordered_map<uint64_t, int32_t> FHeldXfs;
    bool FPlainLooks = false;
    std::vector<std::u16string> FTypingDateFormats; // of the grid being exported
    engine::TTypedTextFormats FTypedFormats;        // chosen while exporting it
    // Looks under the cells of the row being exported: the row's format, and each column's
    // (-2: not read yet); neither changes while the cells are written.
    int32_t FRowXf = -1;
    std::vector<int32_t> FColXfs;
    // The workbook's row being written held no cell when its export began (and no merge has
    // added any since): its cells need not be looked up for a format of their own.
    bool FRowFresh = false;
    // Cells read ahead in one block of rows: big enough that handing blocks between threads costs
    // little, small enough that the blocks in flight stay a few megabytes.
    static constexpr int32_t kPreparedCells = 16384;
};

} // namespace sorvelin::bridge
