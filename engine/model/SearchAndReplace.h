#pragma once
// Finding a value in a range of a sheet and replacing matches. A walker
// visits the range's cells by rows or by columns and hands each value to a
// search object: TSearch stops at the first match, TReplace rewrites every
// match and counts them. The sheet is reached through ISearchSheet, which the
// workbook object implements over its active sheet. Rows, columns and cell
// indexes are 1-based.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/foundation/CellAddress.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/ReplaceAction.h"
#include "engine/foundation/RichString.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class ISearchSheet {
public:
    virtual ~ISearchSheet() = default;
    virtual std::int32_t GetRowCount() = 0;
    virtual std::int32_t GetCellColCount() = 0;
    virtual std::int32_t ColCountInRow(std::int32_t row) = 0;
    virtual std::int32_t ColFromIndex(std::int32_t row, std::int32_t index) = 0;
    // The index of the first cell at or right of the column (past the last when none).
    virtual std::int32_t ColToIndex(std::int32_t row, std::int32_t col) = 0;
    virtual TCellValue GetCellValueIndexed(std::int32_t row, std::int32_t index) = 0;
    virtual TCellValue GetCellValue(std::int32_t row, std::int32_t col) = 0;
    virtual std::int32_t GetCellXF(std::int32_t row, std::int32_t col) = 0;
    // The cell's number format shows dates or times.
    virtual bool CellFormatHasDateOrTime(std::int32_t row, std::int32_t col) = 0;
    virtual void SetCellValue(std::int32_t row, std::int32_t col, std::int32_t xf, const TCellValue& value) = 0;
    // Text as if typed in; may change the XF.
    virtual TCellValue ConvertStringToCellValue(const TRichString& text, std::int32_t& xf) = 0;
    virtual bool GetDates1904() = 0;
};

class TSearchOrReplace {
public:
    TSearchOrReplace(const TCellValue& searchValue, bool caseInsensitive, bool searchInFormulas, bool wholeCellOnly,
                     bool dates1904);
    virtual ~TSearchOrReplace() = default;
    // True stops the walk.
    virtual bool CheckCell(ISearchSheet& sheet, const TCellValue& value, std::int32_t row, std::int32_t col);
    // The walk ended without being stopped.
    virtual void Finish() {}

protected:
    virtual bool OnMatch(ISearchSheet& sheet, const TCellValue& value, std::int32_t row, std::int32_t col,
                         bool partial) = 0;

    std::int32_t ComparisonMode;
    std::u16string SearchText;
    bool CaseInsensitive, SearchInFormulas, WholeCellOnly;
    TCellValue SearchValue;
    bool SearchWasDateTime;
    TCellValue PassedSearchValue;
    std::u16string SearchString, SearchStringUpper;
    bool Dates1904;
};

class TSearch : public TSearchOrReplace {
public:
    using TSearchOrReplace::TSearchOrReplace;
    bool CheckCell(ISearchSheet& sheet, const TCellValue& value, std::int32_t row, std::int32_t col) override;
    void Finish() override { Result = TCellAddress(); }
    TCellAddress Result;

protected:
    bool OnMatch(ISearchSheet& sheet, const TCellValue& value, std::int32_t row, std::int32_t col,
                 bool partial) override;
};

class TReplace : public TSearchOrReplace {
public:
    TReplace(const TCellValue& searchValue, const TCellValue& newValue, bool caseInsensitive, bool searchInFormulas,
             bool wholeCellOnly, bool dates1904, std::function<void(TReplaceAction&)> onReplace);
    std::int32_t Count = 0;

protected:
    bool OnMatch(ISearchSheet& sheet, const TCellValue& value, std::int32_t row, std::int32_t col,
                 bool partial) override;

private:
    TCellValue NewValue;
    TRichString NewText;
    std::function<void(TReplaceAction&)> OnReplace;
};

// The walk over the range (an invalid range: the whole used sheet), starting
// just after the start cell when it is set.
void SearchRange(ISearchSheet& sheet, const TXlsCellRange& range, const TCellAddress& startCell,
                 TSearchOrReplace& search, bool byColumns);
// The first match after the start cell; an unset address when there is none.
TCellAddress FindInSheet(ISearchSheet& sheet, const TCellValue& searchValue, const TXlsCellRange& range,
                         const TCellAddress& startCell, bool byColumns, bool caseInsensitive, bool searchInFormulas,
                         bool wholeCellOnly);
// The number of cells replaced.
std::int32_t ReplaceInSheet(ISearchSheet& sheet, const TCellValue& searchValue, const TCellValue& newValue,
                            const TXlsCellRange& range, bool caseInsensitive, bool searchInFormulas, bool wholeCellOnly,
                            std::function<void(TReplaceAction&)> onReplace);

} // namespace sorvelin::engine
