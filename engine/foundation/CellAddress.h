#pragma once
// A cell named by row and column, and the reference texts that name cells and
// ranges: "A1", "$B$3", "Sheet1!C2", "'My Sheet'!A1:B2", "R2C3", "R[1]C[-1]",
// "A:C", "1:3".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

struct TCellAddress {
    // Reference styles of the text readers.
    static constexpr std::int32_t A1Mode = 0;
    static constexpr std::int32_t R1C1Mode = 1;

    std::int32_t Row = 0; // 1-based; 0 means no row
    std::int32_t Col = 0; // 1-based; 0 means no column
    bool RowAbsolute = false;
    bool ColAbsolute = false;
    std::u16string Sheet; // empty for none
    bool IsSet = false;   // false only in a cleared record, the null address

    void Clear() { *this = TCellAddress{}; }
    static TCellAddress Create(std::int32_t row, std::int32_t col);
    static TCellAddress CreateAbs(std::int32_t row, std::int32_t col, bool rowAbsolute, bool colAbsolute);
    static TCellAddress CreateWithSheet(std::u16string_view sheet, std::int32_t row, std::int32_t col, bool rowAbsolute,
                                        bool colAbsolute);
    // Raises InvalidCell for text that is no A1 cell reference.
    static TCellAddress CreateFromText(std::u16string_view text);

    // Row 0..1048576 (else InvalidRowIndex), column 0..16384 (else InvalidColumnIndex).
    void SetRow(std::int32_t value);
    void SetCol(std::int32_t value);

    // "'My Sheet'!$C2"
    std::u16string CellRef() const;
    std::u16string GetSheetPrefix() const;
    // R1C1 text relative to the 0-based cell (baseRow, baseCol) that holds the reference.
    std::u16string GetR1C1Text(std::int32_t baseRow, std::int32_t baseCol) const;

    bool TryParse(std::u16string_view text);
    void ParseText(std::u16string_view text); // InvalidCell on failure
    bool TryParseRelative(std::u16string_view text, std::int32_t mode, std::int32_t baseRow, std::int32_t baseCol);
    // The reader behind the others. An optional sheet prefix goes to Sheet (in
    // upper case, as the whole text is upper-cased). R1C1 text may leave out the
    // R or the C part (Row or Col is then -1); relative parts count from the
    // 0-based base cell and wrap around the sheet. Text of MaxFormulaLength
    // characters or more raises FormulaTooLong.
    bool TryParseFull(std::u16string_view text, std::int32_t mode, std::int32_t baseRow, std::int32_t baseCol,
                      bool allowRest, bool& noColPart, bool& noRowPart, bool& restEmpty);
    // The cell part of A1 text ("$B$3"), nothing before or after it.
    bool ParseA1Parts(std::u16string_view text);

    bool Equals(const TCellAddress& other) const {
        return Row == other.Row && Col == other.Col && RowAbsolute == other.RowAbsolute &&
               ColAbsolute == other.ColAbsolute && Sheet == other.Sheet;
    }
    bool operator==(const TCellAddress& other) const { return Equals(other); }
    std::int32_t GetHashCode() const;
    bool IsNull() const { return !IsSet; }
    bool HasValue() const { return IsSet; }

    // Column letters of a 1-based column: 1 "A", 27 "AA", 16384 "XFD"; empty below 1.
    static std::u16string EncodeColumn(std::int32_t col);
    // The name as it stands, or between "'" with inner quotes doubled when a
    // reader could take it for something else ("My Sheet", "A1", "TRUE", "1st").
    static std::u16string QuoteSheetName(std::u16string_view name);
    static bool LooksLikeReference(std::u16string_view text);
    // Splits "Sheet!Cell" after upper-casing the whole text; a quoted sheet is
    // unquoted. Returns whether the text named a sheet.
    static bool SplitSheetAndCell(std::u16string_view text, std::u16string& sheet, std::u16string& cell);
    // Reads column letters from start (a "$" is passed over when skipDollar);
    // returns the index after them with col in 1..16384, else -1.
    static std::int32_t ParseColumnLetters(std::u16string_view text, std::int32_t start, bool skipDollar,
                                           std::int32_t& col);
    // "'C:\x\[Book1.xlsx]Sheet1'" gives file "Book1.xlsx" and sheet "Sheet1".
    static void SplitFileAndSheet(std::u16string_view text, std::u16string& file, std::u16string& sheet);

    // Range text naming no sheet ("A1:C3", "B:D", "5:3", "R1:R3" in R1C1 mode);
    // both sheets of the result are defaultSheet. Text with a sheet prefix fails:
    // there is no workbook to look the sheet up in.
    static bool TryParseRange(std::u16string_view text, std::int32_t defaultSheet, std::int32_t mode,
                              std::int32_t baseRow, std::int32_t baseCol, TXls3DRange& range);
    static TXls3DRange ParseRange(std::u16string_view text, std::int32_t defaultSheet, std::int32_t mode,
                                  std::int32_t baseRow, std::int32_t baseCol);
    // The same with an optional sheet prefix ("Sheet1:Sheet3!A1", "'[Book1.xlsx]Data'!B2")
    // resolved through the workbook, which answers GetLinkedFile (file name) and
    // GetSheetIndex (name, raiseIfMissing) as the workbook object does. resolved
    // is the workbook the sheets belong to.
    template <class TWorkbook>
    static bool TryParseRange(TWorkbook* workbook, std::u16string_view text, std::int32_t defaultSheet,
                              std::int32_t mode, std::int32_t baseRow, std::int32_t baseCol, TXls3DRange& range,
                              TWorkbook*& resolved);
    // TryParseRange raising InvalidCell with the text on failure.
    template <class TWorkbook>
    static TXls3DRange ParseRange(TWorkbook* workbook, std::u16string_view text, std::int32_t defaultSheet,
                                  std::int32_t mode, std::int32_t baseRow, std::int32_t baseCol, TWorkbook*& resolved);
    // "Sheet1" or "Sheet1:Sheet3", optionally quoted and with a "[file]" part:
    // the 1-based first and last sheet in the workbook (or its linked file).
    template <class TWorkbook>
    static bool TryParseSheetRange(TWorkbook* workbook, std::u16string_view text, TWorkbook*& resolved,
                                   std::int32_t& first, std::int32_t& last);

    // Smallest Top and smallest Left over the ranges, plus 1 each when oneBased.
    static TCellAddress TopLeftOfRanges(const std::vector<TXlsCellRange>& ranges, bool oneBased);

    // The pieces of range text that the templates above put together.
    // SplitRangeText finds an optional sheet part (quoted or not) before the
    // last "!"; TryParseRangeCells reads the cells after it.
    static bool SplitRangeText(std::u16string_view text, bool& hasSheet, std::u16string_view& sheetPart,
                               std::u16string_view& cellPart);
    static bool TryParseRangeCells(std::u16string_view text, std::int32_t mode, std::int32_t baseRow,
                                   std::int32_t baseCol, TXlsCellRange& range);
    [[noreturn]] static void RaiseInvalidCell(std::u16string_view text);
};

// "R[1]C3": the R1C1 text of a 1-based cell seen from the 0-based cell (baseRow, baseCol).
std::u16string R1C1CellText(std::int32_t row, std::int32_t col, std::int32_t baseRow, std::int32_t baseCol,
                            bool rowAbsolute, bool colAbsolute);
// An absolute part is the number; a relative one "[offset]", empty for offset 0.
std::u16string R1C1PartText(std::int32_t value, std::int32_t base, bool absolute);

// ---- templates ----

template <class TWorkbook>
bool TCellAddress::TryParseSheetRange(TWorkbook* workbook, std::u16string_view text, TWorkbook*& resolved,
                                      std::int32_t& first, std::int32_t& last) {
    resolved = workbook;
    first = last = -1;
    if (workbook == nullptr) return false;
    std::u16string file, sheets;
    SplitFileAndSheet(text, file, sheets);
    const auto colon = sheets.find(u':');
    if (sheets.empty() || (colon != std::u16string::npos && sheets.find(u':', colon + 1) != std::u16string::npos))
        return false;
    if (!file.empty()) {
        resolved = workbook->GetLinkedFile(file);
        if (resolved == nullptr) return false;
    }
    const std::u16string firstName = sheets.substr(0, colon);
    first = resolved->GetSheetIndex(firstName, false);
    if (first <= 0) return false;
    last = first;
    if (colon != std::u16string::npos) {
        last = resolved->GetSheetIndex(sheets.substr(colon + 1), false);
        if (last <= 0) return false;
    }
    return true;
}

template <class TWorkbook>
bool TCellAddress::TryParseRange(TWorkbook* workbook, std::u16string_view text, std::int32_t defaultSheet,
                                 std::int32_t mode, std::int32_t baseRow, std::int32_t baseCol, TXls3DRange& range,
                                 TWorkbook*& resolved) {
    resolved = workbook;
    bool hasSheet = false;
    std::u16string_view sheetPart, cellPart;
    if (!SplitRangeText(text, hasSheet, sheetPart, cellPart)) return false;
    std::int32_t first = defaultSheet, last = defaultSheet;
    if (hasSheet && !TryParseSheetRange(workbook, sheetPart, resolved, first, last)) return false;
    TXlsCellRange cells;
    if (!TryParseRangeCells(cellPart, mode, baseRow, baseCol, cells)) return false;
    range = TXls3DRange::Create(first, last, cells.Left, cells.Top, cells.Right, cells.Bottom);
    return true;
}

template <class TWorkbook>
TXls3DRange TCellAddress::ParseRange(TWorkbook* workbook, std::u16string_view text, std::int32_t defaultSheet,
                                     std::int32_t mode, std::int32_t baseRow, std::int32_t baseCol,
                                     TWorkbook*& resolved) {
    TXls3DRange range;
    if (!TryParseRange(workbook, text, defaultSheet, mode, baseRow, baseCol, range, resolved)) RaiseInvalidCell(text);
    return range;
}

} // namespace sorvelin::engine
