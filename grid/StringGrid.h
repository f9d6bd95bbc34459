#pragma once
// The string grid control model: cells as UTF-16 texts addressed by column and
// row (0-based), fixed rows and columns, sizes, hidden columns, merged cells and
// per-cell properties. No painting here: the Qt views in gui/ show it.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "grid/CellStore.h"
#include "grid/CellValues.h"
#include "grid/HTMLSettings.h"
#include "platform/Bitmap.h"
#include "platform/Color.h"
#include "platform/TextEncoding.h"

namespace sorvelin::grid {

using platform::TColor;
class TColumnWidths;
class TFileWriter;

// The grid's own error: a plain message, raised by the control and its readers and writers.
class EGridError : public std::runtime_error {
public:
    explicit EGridError(const std::u16string& message);
    const std::u16string& Message() const { return FMessage; }

private:
    std::u16string FMessage;
};

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TVAlignment { vtaTop, vtaCenter, vtaBottom };
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TCellType {
    ctNone,
    ctCheckBox,
    ctDataCheckBox,
    ctTriStateCheckBox,
    ctBitmap,
    ctIcon,
    ctImageList,
    ctImages
};
enum class TCheckState { csUnchecked, csChecked, csGrayed };
namespace TCellBorder {
constexpr uint8_t cbTop = 1, cbLeft = 2, cbRight = 4, cbBottom = 8;
}
enum class TPrintPosition { ppNone, ppTopLeft, ppTopCenter, ppTopRight, ppBottomLeft, ppBottomCenter, ppBottomRight };

// Per-cell properties; a cell without an entry has these defaults.
struct TCellProperties {
    TAlignment Alignment = TAlignment::taLeftJustify;
    bool HasAlignment = false; // false: the column's or grid's alignment applies
    TVAlignment VAlignment = TVAlignment::vtaTop;
    TColor BrushColor = platform::clNone;
    TColor FontColor = platform::clNone;
    bool FontBold = false;
    bool FontItalic = false;
    bool FontUnderline = false;
    bool FontStrikeOut = false;
    TCellType CellType = TCellType::ctNone;
    TCheckState CheckState = TCheckState::csUnchecked;
    bool ReadOnly = false;
    std::u16string Hint;
    // A picture shown in the cell (cell types ctBitmap, ctImages, ...); shared, never changed in place.
    std::shared_ptr<const platform::TBitmap> Picture;
    // The cell's own font face and size in points; empty or 0: the grid font's.
    std::u16string FontName;
    int32_t FontSize = 0;
    // Text turned by Angle degrees counter-clockwise.
    bool Rotated = false;
    int32_t Angle = 0;
    // A gradient from BrushColor to ColorTo, mirrored into MirrorColor..MirrorColorTo; clNone: no gradient.
    TColor ColorTo = platform::clNone;
    TColor MirrorColor = platform::clNone;
    TColor MirrorColorTo = platform::clNone;
    bool GradientHorizontal = false;
    // Sides drawn around the cell (TCellBorder bits) in BorderColor.
    uint8_t Borders = 0;
    TColor BorderColor = platform::clBlack;
    // The cell's comment (note); empty: none.
    std::u16string Comment;

    bool operator==(const TCellProperties&) const = default;
};

struct TGridRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0; // inclusive

    bool Contains(int32_t col, int32_t row) const { return col >= Left && col <= Right && row >= Top && row <= Bottom; }
    bool operator==(const TGridRect&) const = default;
};

class TStringGrid {
public:
    TStringGrid();
    virtual ~TStringGrid();
    TStringGrid(const TStringGrid&) = delete;
    TStringGrid& operator=(const TStringGrid&) = delete;

    // --- cells (stored column indexes) ---
    std::u16string Cells(int32_t col, int32_t row) const { return std::u16string(CellView(col, row)); }
    // Valid until the next change of the grid's cells.
    std::u16string_view CellView(int32_t col, int32_t row) const { return FCells.Get(col, row); }
    // The length of a cell's text in UTF-16 units, without reading the text.
    size_t CellLength(int32_t col, int32_t row) const { return FCells.Length(col, row); }
    // CellLength of count cells of a row from col on, into out.
    void CellLengths(int32_t row, int32_t col, int32_t count, size_t* out) const {
        FCells.RowLengths(row, col, count, out);
    }
    // Every cell of the row at or past this stored column is empty; loops over a row's
    // texts stop here, so one very wide row costs nothing in the others.
    int32_t StoredWidth(int32_t row) const { return FCells.RowWidth(row); }
    // Rows the cell store holds (0: no cell was ever set).
    int32_t StoredRows() const { return FCells.StoredRows(); }
    // Room for this many stored rows, so that a grid filled row by row never moves its list of rows.
    void ReserveStoredRows(int32_t rows) { FCells.ReserveRows(rows); }
    void SetCells(int32_t col, int32_t row, std::u16string_view text);
    // Sets a cell to the text of a cell of another grid (or this one); the text is shared, not copied.
    void CopyCell(const TStringGrid& src, int32_t srcCol, int32_t srcRow, int32_t col, int32_t row) {
        if (col >= 0 && row >= 0) FCells.CopyCell(col, row, src.FCells, srcCol, srcRow);
    }
    // CopyCell for the non-empty ones of count cells of a row: from (srcCol, srcRow) on into (col, row)
    // on; the target cell of an empty one keeps its text.
    void CopyCells(const TStringGrid& src, int32_t srcCol, int32_t srcRow, int32_t count, int32_t col, int32_t row) {
        FCells.CopyCells(col, row, src.FCells, srcCol, srcRow, count);
    }
    // CopyCells (src, 0, srcRow + i, cols, 0, row + i) for i from 0 to rows - 1, done for the rows at once.
    void CopyRows(const TStringGrid& src, int32_t srcRow, int32_t rows, int32_t cols, int32_t row) {
        FCells.CopyRows(row, src.FCells, srcRow, rows, cols);
    }

    // Numbers read from a workbook beside the texts that show them (see CellValues.h): they move
    // with their cells through removals, insertions, swaps and copies of whole rows.
    const TCellValues& CellValues() const { return FValues; }
    TCellValues& CellValues() { return FValues; }
    // Row srcRow of src's numbers for row of this grid, as CopyCells copies its texts from column 0.
    void CopyRowValues(const TStringGrid& src, int32_t srcRow, int32_t row, int32_t cols) {
        if (!src.FValues.Empty() || !FValues.Empty()) FValues.CopyRow(src.FValues, srcRow, row, cols);
    }

    // --- counts ---
    // ColCount counts the visible columns; hidden columns are stored beside them.
    int32_t ColCount() const { return FAllColCount - NumHiddenColumns(); }
    void SetColCount(int32_t value);
    int32_t AllColCount() const { return FAllColCount; }
    int32_t RowCount() const { return FRowCount; }
    void SetRowCount(int32_t value);

    int32_t FixedRows() const { return FFixedRows; }
    void SetFixedRows(int32_t value); // raises "Fixed row count must be less than row count"
    int32_t FixedCols() const { return FFixedCols; }
    void SetFixedCols(int32_t value); // raises "Fixed column count must be less than column count"
    int32_t FixedRightCols() const { return FFixedRightCols; }
    void SetFixedRightCols(int32_t value) { FFixedRightCols = value < 0 ? 0 : value; }
    int32_t FixedFooters() const { return FFixedFooters; }
    void SetFixedFooters(int32_t value) { FFixedFooters = value < 0 ? 0 : value; }

    // --- sizes (pixels) ---
    int32_t DefaultColWidth() const { return FDefaultColWidth; }
    void SetDefaultColWidth(int32_t value);
    int32_t DefaultRowHeight() const { return FDefaultRowHeight; }
    void SetDefaultRowHeight(int32_t value);
    int32_t ColWidths(int32_t col) const;
    void SetColWidths(int32_t col, int32_t width);
    int32_t RowHeights(int32_t row) const;
    void SetRowHeights(int32_t row, int32_t height);
    // Widens every column (fixed ones too when doFixedCols) to its widest text plus padding.
    void AutoSizeColumns(bool doFixedCols, int32_t padding);
    void AutoSizeColumn(int32_t col, int32_t padding);

    // Text measurement for autosizing: the width a cell needs to show the text's widest line
    // whole, in the regular or the bold font (fixed cells are painted bold with FixedFontBold).
    // The default is a fixed metric (7 px a unit, no margins); the program installs one that
    // measures with the font and cell margins its views paint with.
    using TTextMeasure = std::function<int32_t(std::u16string_view, bool bold)>;
    // A measure may come with a quick one: the same width for the texts it can give cheaply (a
    // number, say), -1 for the others. Autosizing asks it after the width bound (FixedMetric.h)
    // and keeps only the others, once each, for the full measure.
    static void SetTextMeasure(TTextMeasure measure, TTextMeasure quick = nullptr);
    static int32_t MeasureText(std::u16string_view text, bool bold = false);

    // --- hidden columns (stored indexes) ---
    void HideColumn(int32_t col);
    void UnHideColumn(int32_t col);
    bool IsHiddenColumn(int32_t col) const;
    int32_t NumHiddenColumns() const { return static_cast<int32_t>(FHiddenCols.size()); }
    // Display index -> stored index: the n-th visible column; past the full count, or
    // without hidden columns, an index maps to itself.
    int32_t RealColIndex(int32_t displayCol) const;
    // Stored index -> display index (a hidden column gives -1).
    int32_t DisplColIndex(int32_t col) const;
    // Rows keep their indexes when hidden: a hidden row is only flagged (the views skip it).
    int32_t RealRowIndex(int32_t row) const { return row; }
    void HideRow(int32_t row);
    void UnHideRow(int32_t row);
    bool IsHiddenRow(int32_t row) const;
    int32_t NumHiddenRows() const { return static_cast<int32_t>(FHiddenRows.size()); }

    // --- merged cells (stored indexes) ---
    // Merges spanX by spanY cells from (col, row); spans below 1 count as 1. A merge
    // that overlaps an existing one replaces it.
    void MergeCells(int32_t col, int32_t row, int32_t spanX, int32_t spanY);
    void SplitCells(int32_t col, int32_t row);
    const std::vector<TGridRect>& MergedRanges() const { return FMerged; }
    // Source's merged ranges in place of this grid's own, cut to this grid's counts: for a grid
    // that took Source's cells where they were (the copy stream carries texts only).
    void CopyMergedRanges(const TStringGrid& Source);
    bool IsMergedCell(int32_t col, int32_t row) const { return FindMerge(col, row) != nullptr; }
    bool IsBaseCell(int32_t col, int32_t row) const;    // top-left of a merge, or not merged at all
    bool IsXMergedCell(int32_t col, int32_t row) const; // merged and not in the merge's first column
    bool IsYMergedCell(int32_t col, int32_t row) const; // merged and not in the merge's first row
    // The top-left cell of the merge holding (col, row), or the cell itself.
    void BaseCell(int32_t col, int32_t row, int32_t& baseCol, int32_t& baseRow) const;
    // Cells covered right and down from the base cell (1, 1 when not merged).
    void CellSpan(int32_t col, int32_t row, int32_t& spanX, int32_t& spanY) const;

    // --- cell properties (stored indexes) ---
    const TCellProperties& CellProperties(int32_t col, int32_t row) const;
    TCellProperties& CellPropertiesForWrite(int32_t col, int32_t row);
    bool HasCellProperties(int32_t col, int32_t row) const;
    bool HasAnyCellProperties() const { return !FProps.empty() || !FBlocks.empty(); }
    // Empties the cells' own properties and the blocks' looks.
    void ClearCellProperties();
    // A look that every cell of the block shows while it holds no properties of its own and no
    // merge covers it other than as its base cell: one entry for any number of cells (a sheet's
    // row, column or default format over cells a workbook does not store). Where blocks overlap,
    // the one set last wins. Writing a cell's properties starts from the look it shows.
    void SetBlockProperties(const TGridRect& block, std::shared_ptr<const TCellProperties> look);
    // The cells holding properties of their own, in no order.
    std::vector<std::pair<int32_t, int32_t>> CellsWithProperties() const;
    TAlignment ColumnAlignment(int32_t col) const;
    void SetColumnAlignment(int32_t col, TAlignment a);
    // A cell's comment; an empty text removes it.
    void AddComment(int32_t col, int32_t row, const std::u16string& text);
    bool IsComment(int32_t col, int32_t row) const;
    std::u16string GetComment(int32_t col, int32_t row) const;

    // --- structure ---
    // Removes rows [row, row + count) that exist; rows past the last do nothing.
    void RemoveRows(int32_t row, int32_t count);
    // Removes columns (stored indexes) that exist; a count past the last column is cut.
    void RemoveCols(int32_t col, int32_t count);
    void InsertRows(int32_t row, int32_t count);
    void InsertCols(int32_t col, int32_t count);
    // Empties every cell text, merged range and cell property; counts and sizes stay.
    void ClearAll();
    // Empties the non-fixed cells only.
    void ClearNormalCells();
    // --- row colours and outline nodes ---
    // A row's background and font colour (clNone: none set).
    TColor RowColor(int32_t row) const;
    void SetRowColor(int32_t row, TColor color);
    TColor RowFontColor(int32_t row) const;
    void SetRowFontColor(int32_t row, TColor color);
    // A node at row heads the span rows from it (itself included); a node inside another's
    // rows is nested one level deeper.
    void AddNode(int32_t row, int32_t span);
    // 1 for an outermost node, 2 for one nested in it, ...; -1 for a row that holds no node.
    int32_t GetNodeLevel(int32_t row) const;
    int32_t GetNodeSpan(int32_t row) const; // 0 for a row that holds no node

    // Exchanges cells, counts, fixed parts, sizes, merges and properties with another grid
    // (what a sheet tab keeps); the settings of each grid stay with it.
    void SwapContent(TStringGrid& other);
    // Exchanges the cell texts alone with another grid's.
    void SwapCells(TStringGrid& other);

    // --- control state ---
    bool Visible = true;
    TAlign Align = TAlign::alNone;
    bool EditingAllowed = false;
    bool FixedFontBold = false;
    TVAlignment VAlignment = TVAlignment::vtaTop;

    // Called after a change of counts or cells by a bulk operation, so that views refresh.
    std::function<void(TStringGrid&)> OnChanged;
    void Changed();

    // ---- file settings and frame (export frame) ----

    // File settings read by every reader and writer; the values are the defaults.
    char16_t Delimiter = 0;             // CSV separator; 0: detected when reading, a comma when writing
    bool JavaCSV = false;               // CSV line breaks in a field as "~", an empty field as "^"
    bool QuoteEmptyCells = true;        // CSV: an empty field as two double quotes
    bool QuoteQuoteCells = true;        // CSV: double quotes doubled, such fields enclosed in quotes
    bool AlwaysQuotes = false;          // CSV: every field enclosed in double quotes
    bool CSVMultilineCellImport = true; // CSV reading: a line with an odd number of quotes joins the next
    bool CSVTrimSpaces = true;          // CSV reading: leading spaces of a field are dropped
    bool LoadFirstRow = true;           // CSV reading: false skips the file's first line
    bool SaveFixedCells = true;         // files include fixed rows and columns
    bool SaveFixedRows = false;
    bool SaveFixedCols = false;
    bool SaveHiddenCells = false;
    bool SaveMergedCells = true; // false: covered cells of a merge export as empty
    bool SaveVirtCells = true;   // export the formatted text (GetFormattedCell)
    bool SaveWithHTML = true;    // false: HTML cell text exports as plain text
    bool SaveWithRTF = false;    // true: RTF cell text exports without line breaks; false: as plain text
    std::u16string CheckTrue = u"Y";
    std::u16string CheckFalse = u"N";
    std::u16string XMLEncoding = u"ISO-8859-1";
    platform::Encoding Encoding = platform::Encoding::UTF8; // text files written when Unicode output is asked
    bool Multilinecells = false;
    bool OemConvert = false; // kept for the settings; it changes no file
    std::u16string FloatFormat = u"%.2f";

    // (grid, column, row, text): after a cell's exported text is computed, before a read text is stored,
    // and to change the check-box texts.
    using TCellTextEvent = std::function<void(TStringGrid&, int32_t, int32_t, std::u16string&)>;
    TCellTextEvent OnSaveCell;
    TCellTextEvent OnLoadCell;
    TCellTextEvent OnGetCheckTrue;
    TCellTextEvent OnGetCheckFalse;
    // (grid, column, row, format, use format)
    std::function<void(TStringGrid&, int32_t, int32_t, std::u16string&, bool&)> OnGetFloatFormat;
    // (grid, percentage 0..100)
    std::function<void(TStringGrid&, int32_t)> OnFileProgress;

    enum TGridExportState {
        esExportStart,
        esExportNewRow,
        esExportDone,
        esExportSelRow,
        esExportFail,
        esExportNextRow,
        esExportFindRow
    };

    // Export range (0-based; columns as display indexes).
    int32_t SaveStartCol() const { return SaveFixedCells || SaveFixedCols ? 0 : FixedCols(); }
    int32_t SaveEndCol() const { return ColCount() - (SaveFixedCells || SaveFixedCols ? 0 : FixedRightCols()) - 1; }
    int32_t SaveColCount() const {
        return SaveFixedCells || SaveFixedCols ? ColCount() : ColCount() - FixedCols() - FixedRightCols();
    }
    int32_t SaveStartRow() const { return SaveFixedCells || SaveFixedRows ? 0 : FixedRows(); }
    int32_t SaveEndRow() const { return RowCount() - (SaveFixedCells || SaveFixedRows ? 0 : FixedFooters()) - 1; }
    int32_t SaveRowCount() const {
        return SaveFixedCells || SaveFixedRows ? RowCount() : RowCount() - FixedRows() - FixedFooters();
    }
    // The stored column a writer takes for a display column.
    int32_t SaveColumn(int32_t displayCol) const { return SaveHiddenCells ? displayCol : RealColIndex(displayCol); }

    // The text a cell contributes to any file.
    virtual std::u16string SaveCell(int32_t ACol, int32_t ARow);
    // True when SaveCell gives each cell's stored text unchanged, RTF texts (see IsRTFCellText) aside:
    // no handler, setting or derived class of this grid changes what is exported. Writers then take
    // the stored text (CellView) of every cell that is not RTF, without a copy per cell.
    bool SaveCellKeepsText() const;
    static bool IsRTFCellText(std::u16string_view text) {
        return text.size() >= 2 && text[0] == u'{' && text[1] == u'\\';
    }
    // The stored text, number-formatted when OnGetFloatFormat asks for it.
    virtual std::u16string GetFormattedCell(int32_t ACol, int32_t ARow);
    // The stored text.
    virtual std::u16string ExportCell(int32_t ACol, int32_t ARow);
    // Called by every writer: esExportStart with the first row, esExportNextRow before each row,
    // esExportDone with -1 at the end. The grid itself does nothing here.
    virtual void ExportNotification(TGridExportState AState, int32_t ARow);

    // 0 plain, 1 HTML, 2 RTF, 3 formula, 4 link, 5 a text beginning with a bar and a backslash.
    static int32_t ClassifyCellText(std::u16string_view text, bool lookForHTML);
    // Longest exported line of a column in characters, a surrogate pair one (every line with
    // Multilinecells, else the first): the text writers pad by characters.
    int32_t MaxLineLengthInColumn(int32_t ACol);
    // Characters of a text: a surrogate pair counts once.
    static size_t CharacterCount(std::u16string_view text);
    // The first line break at or after from: CR LF, or a CR or an LF on its own; npos when
    // there is none. breakLength receives the break's length (0 for none).
    static size_t FindLineBreak(std::u16string_view text, size_t from, size_t& breakLength);

    // Where every reader stores a text: OnLoadCell may change it first.
    void LoadCellText(int32_t col, int32_t row, std::u16string_view text);

    // File progress: reports the rounded percentage through OnFileProgress when it changes.
    class TFileProgress {
    public:
        explicit TFileProgress(TStringGrid& grid) : FGrid(grid) {}
        void Report(double percent);
        void Report(int64_t done, int64_t total) {
            if (total > 0) Report(100.0 * static_cast<double>(done) / static_cast<double>(total));
        }

    private:
        TStringGrid& FGrid;
        int32_t FLast = -1;
    };

    // ---- CSV ----

    // Rows per block when a large export is encoded on several threads (without a progress handler).
    static constexpr int32_t kParallelRows = 2048;
    // Writes the export range as a new file; Unicode: in Encoding with its byte-order mark, else Windows-1252.
    void SaveToCSV(const std::u16string& FileName, bool Unicode);
    // As SaveToCSV, after the lines of the existing file (a missing file is created).
    void AppendToCSV(const std::u16string& FileName, bool Unicode);
    // Reads the file into the grid from SaveStartRow. MaxRows <= 0: no limit; IgnoreRows <= 0: nothing skipped.
    // A 0-byte file changes nothing; a file without lines raises "File is empty".
    void LoadFromCSV(const std::u16string& FileName, int32_t MaxRows = 0, int32_t IgnoreRows = 0);
    // Decodes the file in AEncoding (its byte-order mark, when present, skipped) instead of by byte-order mark.
    void LoadFromCSV(const std::u16string& FileName, platform::Encoding AEncoding, int32_t MaxRows = 0,
                     int32_t IgnoreRows = 0);
    // Reads from the stream's position to its end.
    void LoadFromCSVStream(std::istream& AStream, int32_t MaxRows = 0, int32_t IgnoreRows = 0);
    // Appends the file's rows after the grid's last row.
    void InsertFromCSV(const std::u16string& FileName, int32_t MaxRows = 0, int32_t IgnoreRows = 0);

    void ReadCSVStream(std::istream& AStream, bool Insert, int32_t IgnoreRows, int32_t MaxRows);
    void WriteCSVFile(const std::u16string& FileName, bool Append, bool Unicode);

protected:
    // The reading routine on decoded text (no byte-order mark).
    void ReadCSVText(std::u16string_view text, bool Insert, int32_t IgnoreRows, int32_t MaxRows);
    void ReadCSVBytes(std::string_view bytes, bool Insert, int32_t IgnoreRows, int32_t MaxRows);
    // 8-bit text (Windows-1252 or UTF-8) is split into records on its bytes and decoded a record at a time.
    template <class Ch>
    void ReadCSVRecords(std::basic_string_view<Ch> text, platform::Encoding encoding, bool Insert, int32_t IgnoreRows,
                        int32_t MaxRows);
    // Appends the field as the file holds it, in the file's encoding.
    void AppendCSVField(std::string& out, std::u16string_view text, char16_t separator,
                        platform::Encoding encoding) const;
    void WriteCSVRowsInParallel(TFileWriter& file, int32_t startRow, int32_t endRow, int32_t startCol, int32_t endCol,
                                const std::function<bool(std::string&, int32_t, int32_t, bool)>& appendRows);

public:
    // ---- copy stream ----

    // The cell copy stream: lines of UTF-16 LE code units ending in CR LF: "cols,rows", one
    // "cw index,width" per column, then "col,row,text" for every non-empty exported cell.
    void SaveToStream(std::ostream& Stream);
    // Reads from the stream's position; stops at the end or before a line that is no cell line.
    void LoadFromStream(std::istream& Stream);
    // Copies Source's exported cells as the copy stream carries them (for another grid without the
    // stream's bytes in between: the result is the same).
    void AssignCells(TStringGrid& Source);
    // Copies Source's appearance, dimensions and sizes, then its cells.
    virtual void Assign(TStringGrid& Source);
    // As Assign, but the cells may be taken from Source instead of copied, leaving Source
    // without cells (its counts and sizes stay): for a source emptied next anyway.
    void Assign(TStringGrid&& Source);

    // True when an Assign from Source (made or to be made, the look already taken) gives each cell
    // Source's stored text in the same place.
    bool AssignKeepsTexts(const TStringGrid& Source) const;

    // A cell text on a stream line: holds no CR, and decodes to exactly the text it came from.
    static std::u16string EncodeStreamText(std::u16string_view text);
    // With multiline false only the text before the first CR is kept.
    static std::u16string DecodeStreamText(std::u16string_view text, bool multiline);

protected:
    // Assign without the cells.
    void AssignLook(TStringGrid& Source);
    // AssignCells by taking Source's store, when that gives the same cells; false when it would not.
    bool TakeCells(TStringGrid& Source);
    void WriteCopyStream(std::string& out);
    // Returns the number of bytes taken; reading stops before a line that is no cell line.
    size_t ReadCopyStream(std::string_view bytes);

public:
    // ---- ASCII and fixed width ----

    // Every column padded to its widest line, each cell aligned as the grid shows it; with
    // Multilinecells further lines of a cell go on continuation lines. Unicode: in Encoding
    // with its byte-order mark, else in the ANSI code page.
    void SaveToASCII(const std::u16string& FileName, bool Unicode);
    // The existing file's lines first, then the grid's; the whole file is written again.
    void AppendToASCII(const std::u16string& FileName, bool Unicode);
    // Every exported column cut or padded to its width in positions (one entry per exported
    // column, in order); a short list is extended with each missing column's widest line + 1.
    // Always in the ANSI code page.
    void SaveToFixed(const std::u16string& FileName, std::vector<int32_t>& positions);

    // ---- XML ----

    // Writes the export range as one ListDescr element holding a RecordDescr element per row and
    // an element per cell, named from FieldDescr (nullptr: none) or "FIELD" and the column index.
    // The file is Windows-1252; other characters are written as character references.
    void SaveToXML(const std::u16string& FileName, const std::u16string& ListDescr, const std::u16string& RecordDescr,
                   const std::vector<std::u16string>* FieldDescr, bool ExportEmptyCells);
    // Reads the children of the document element: attributes and leaf elements become cells,
    // one row per child (LevelToRow false), nested elements walked in order. LoadFieldDescr:
    // leaf element names may name the header row.
    void LoadFromXML(const std::u16string& FileName, bool LevelToRow, bool LoadFieldDescr);
    // The same on a document in memory (by byte-order mark or declaration, else UTF-8).
    void LoadFromXMLBytes(std::string_view Bytes, bool LevelToRow, bool LoadFieldDescr);
    // True when the text can stand as an element name in a Windows-1252 file.
    static bool IsXMLElementName(std::u16string_view name);

    // ---- HTML ----

    THTMLSettings HTMLSettings;
    // A font as the grid and its writers see it: face, size in points, colour, style.
    struct TFont {
        std::u16string Name = u"Tahoma";
        int32_t Size = 8;
        TColor Color = platform::clWindowText;
        bool Bold = false;
        bool Italic = false;
        bool Underline = false;
        bool StrikeOut = false;
        bool operator==(const TFont&) const = default;
    };
    // What the HTML and RTF writers take of the grid's look besides the cell properties.
    TFont Font;
    TColor FixedColor = platform::clBtnFace;
    bool WordWrap = false;
    bool URLShow = true; // texts holding "://" or "mailto:" export as links
    bool URLFull = true; // a link shows its whole text, else the part after "://" or "mailto:"

    // Writes the grid as one HTML table (with HeaderFile and FooterFile around it); Unicode: in
    // Encoding with its byte-order mark, else 7-bit ASCII. Show or AutoPreview opens the file.
    void SaveToHTML(const std::u16string& FileName, bool Show, bool Unicode);
    // The existing file's lines first (an unreadable file counts as empty), then the table.
    void AppendToHTML(const std::u16string& FileName, bool Show, bool Unicode);
    // The style block and table; dir ("/" separators, trailing "/") holds the picture folder.
    std::u16string SaveToHTMLString(const std::u16string& dir);

    static std::u16string EscapeHTMLChars(std::u16string_view text, bool withTable);
    static std::u16string SpacesToNbsp(std::u16string_view text);
    static std::u16string CRToBr(std::u16string_view text);
    std::u16string MakeURLLink(std::u16string_view text) const;
    // Six upper-case hex digits RRGGBB; system colours resolved first.
    static std::u16string ColorToHexRGB(TColor color);

    // ---- RTF ----
    // Images of one size addressed by number (the grid's image list).
    struct TImageList {
        int32_t Width = 16;
        int32_t Height = 16;
        std::vector<platform::TBitmap> Images;
        int32_t Count() const { return static_cast<int32_t>(Images.size()); }
    };
    // What a cell shows beside its text.
    struct TCellGraphic {
        TCellType CellType = TCellType::ctNone;
        std::shared_ptr<const platform::TBitmap> Bitmap; // ctBitmap, ctIcon
        int32_t CellIndex = -1;                          // ctImageList: image number
        std::vector<int32_t> Indexes;                    // ctImages: image numbers
        bool CellBoolean = false; // check boxes: ticked; ctImages: side by side rather than stacked
        bool AfterText = false;   // placed after or under the text rather than before it
    };
    TColor Color = platform::clWindow;
    // Offset of a cell's text from the cell's edges, in pixels, and the screen's scale (1 at 96 dpi).
    struct TPoint {
        int32_t X = 0, Y = 0;
    };
    TPoint XYOffset{2, 2};
    float DPIScale = 1.0f;
    // Grid lines: width in pixels (0: none), colour, and which are drawn.
    int32_t GridLineWidth = 1;
    TColor GridLineColor = platform::clSilver;
    bool VertLines = true;
    bool HorzLines = true;
    // What printing the grid puts on the page.
    struct TPrintSettings {
        bool Landscape = false;
        bool Centered = false;
        bool RepeatFixedRows = false;
        bool RepeatFixedCols = false;
        TPrintPosition Time = TPrintPosition::ppNone;
        TPrintPosition Date = TPrintPosition::ppNone;
        TPrintPosition PageNr = TPrintPosition::ppNone;
        TPrintPosition Title = TPrintPosition::ppNone;
        std::u16string TitleText;
        std::vector<std::u16string> TitleLines;
        std::u16string PagePrefix;
        std::u16string PageNumSep;
        std::u16string PageSuffix;
        TFont HeaderFont;
        TFont FooterFont;
    };
    TPrintSettings PrintSettings;
    std::shared_ptr<const TImageList> GridImages;
    TColor URLColor = platform::clBlue;
    TGridRect Selection{1, 1, 1, 1};
    bool SelectedCells(int32_t col, int32_t row) const { return Selection.Contains(col, row); }
    bool IsFixed(int32_t col, int32_t row) const;
    // The cell's background (brush starts as the caller's colour), font and horizontal
    // alignment; with remap, col is a display index turned into the stored one.
    virtual void GetVisualProperties(int32_t col, int32_t row, bool remap, TColor& brush, TFont& font,
                                     TAlignment& ha) const;
    // The cell's graphic from its properties: check boxes, a bitmap or an icon.
    virtual TCellGraphic GetCellGraphic(int32_t col, int32_t row) const;
    // A picture held by a cell without a graphic type; null when there is none.
    virtual std::shared_ptr<const platform::TBitmap> GetPicture(int32_t col, int32_t row) const;

private:
    friend class TCSVFileLoad; // hands cells read on another thread over to the grid
    // Where a CSV read gives the texts it stores, when its load sizes columns meanwhile.
    TColumnWidths* FReadWidths = nullptr;
    // Told the records a CSV read has stored so far, every few thousand and at the end.
    std::function<void(int64_t)> FOnRowsRead;
    const TGridRect* FindMerge(int32_t col, int32_t row) const;
    // Merged ranges are found through an index of blocks of rows (a range is filed under each
    // block it covers), so that a lookup or a new merge does not walk every range; it is built
    // when first needed after a change that moved or removed ranges.
    static constexpr int32_t MergeBlockShift = 6;
    // A range over more blocks than this is kept in a list of its own that every lookup walks.
    static constexpr int32_t TallMergeBlocks = 256;
    static bool IsTallMerge(const TGridRect& m) {
        return (m.Bottom >> MergeBlockShift) - (m.Top >> MergeBlockShift) >= TallMergeBlocks;
    }
    void MergedChanged() { FMergeIndexValid = false; }
    void EnsureMergeIndex() const;
    void IndexMerge(uint32_t index) const;
    void ShiftForRemovedRows(int32_t row, int32_t count);
    void ShiftForRemovedCols(int32_t col, int32_t count);
    // The look of the last block holding the cell, or null.
    const TCellProperties* BlockLook(int32_t col, int32_t row) const;
    void EnsureBlockIndex() const;
    void IndexBlock(uint32_t index) const;
    // Files a rectangle under each block of rows it covers, or with the tall ones.
    static void IndexRect(const TGridRect& r, uint32_t index, std::unordered_map<int32_t, std::vector<uint32_t>>& rows,
                          std::vector<uint32_t>& tall);
    // Blocks moved for rows (or columns, with columns) removed or inserted at at: a block the
    // insertion falls inside is split around the new ones, which show no look.
    void BlocksForRemoved(int32_t at, int32_t count, bool columns);
    void BlocksForInserted(int32_t at, int32_t count, bool columns);
    void BlocksCut(int32_t cols, int32_t rows);

    TCellStore FCells;
    TCellValues FValues;
    int32_t FAllColCount = 5;
    int32_t FRowCount = 5;
    int32_t FFixedRows = 1;
    int32_t FFixedCols = 1;
    int32_t FFixedRightCols = 0;
    int32_t FFixedFooters = 0;
    int32_t FDefaultColWidth = 64;
    int32_t FDefaultRowHeight = 24;
    std::vector<int32_t> FColWidths;  // empty entries past the end use the default
    std::vector<int32_t> FRowHeights; // idem
    std::vector<int32_t> FHiddenCols; // sorted stored indexes
    std::vector<int32_t> FHiddenRows; // sorted
    std::vector<TGridRect> FMerged;
    mutable std::unordered_map<int32_t, std::vector<uint32_t>> FMergeIndex; // row block -> ranges, in list order
    mutable std::vector<uint32_t> FTallMerges;                              // in list order
    mutable bool FMergeIndexValid = false;
    std::unordered_map<uint64_t, TCellProperties> FProps;
    struct TBlockLook {
        TGridRect Block;
        std::shared_ptr<const TCellProperties> Look;
    };
    std::vector<TBlockLook> FBlocks; // in the order set
    // Blocks filed by the blocks of rows they cover as merged ranges are, the tallest apart; both
    // in the order set, built when needed.
    mutable std::unordered_map<int32_t, std::vector<uint32_t>> FRowBlocks;
    mutable std::vector<uint32_t> FTallBlocks;
    mutable bool FBlockIndexValid = false;
    std::unordered_map<int32_t, TAlignment> FColAlign;
    std::unordered_map<int32_t, TColor> FRowColors;
    std::unordered_map<int32_t, TColor> FRowFontColors;
    std::vector<std::pair<int32_t, int32_t>> FNodes; // (row, span), sorted by row
};

} // namespace sorvelin::grid
