/*
 * Walks the cells of a sheet range and compares each with one prepared search value, to find the
 * first match or to replace matches. FindInSheet and ReplaceInSheet build the search object and
 * pass it to SearchRange, which calls CheckCell per cell. CheckCell tries an exact match, then a
 * text match, and reports a hit through OnMatch, whose result decides whether the walk goes on. A
 * walk stopped by a hit skips Finish, so TSearch keeps its address.
 */
#include "engine/model/SearchAndReplace.h"

#include <algorithm>

#include "engine/foundation/Formula.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/ValueNormalizers.h"

namespace sorvelin::engine {

namespace {

// A formula's text form is that of its cached result.
std::u16string ValueText(const TCellValue& value) {
    if (value.IsFormula()) return TCellValue::FromSingleFormulaValue(value.FormulaResult()).ToString();
    return value.ToString();
}

} // namespace

// SearchValue is the normalized form used for comparing values. Whether the search was for a date
// is read from the argument as passed, before normalizing.
TSearchOrReplace::TSearchOrReplace(const TCellValue& searchValue, bool caseInsensitive, bool searchInFormulas,
                                   bool wholeCellOnly, bool dates1904)
    : ComparisonMode(caseInsensitive ? 3 : 2), CaseInsensitive(caseInsensitive), SearchInFormulas(searchInFormulas),
      WholeCellOnly(wholeCellOnly), SearchValue(NormalizeCellValue(searchValue, dates1904)),
      SearchWasDateTime(searchValue.IsDateTime()), PassedSearchValue(searchValue), Dates1904(dates1904) {
    // Stays empty for a search that is not text, which is how CheckCell picks between comparing
    // strings and comparing values.
    if (searchValue.IsString()) SearchText = searchValue.StringValueText();
    if (!SearchValue.IsEmpty()) {
        SearchString = PassedSearchValue.ToString();
        SearchStringUpper = ToUpperMode(SearchString, 1);
    }
}

bool TSearchOrReplace::CheckCell(ISearchSheet& sheet, const TCellValue& cellValue, std::int32_t row, std::int32_t col) {
    // A copy, since a formula may be swapped for its text below. OnMatch then gets a string, so
    // TReplace can edit formulas it would otherwise skip.
    TCellValue value = cellValue;
    if (SearchInFormulas && value.IsFormula()) {
        // Only the top-left cell of an array formula stands for it.
        if (!value.FormulaSpan().GetIsTopLeft()) return false;
        value = TCellValue(value.FormulaText());
    }
    // An empty search value matches empty cells and goes no further, so the search strings left
    // unset by the constructor are not used.
    if (SearchValue.IsEmpty()) return value.IsEmpty() && OnMatch(sheet, value, row, col, false);
    if (value.IsEmpty()) return false;

    // A number equals the search value only if the cell's format agrees on being a date: a search
    // for a date passes over a plain number here. Whatever fails this step can still match as text
    // below, unless whole cells are asked for.
    if (!SearchText.empty()) {
        if (value.IsString() && StringEquals(value.StringValueText(), SearchText, ComparisonMode))
            return OnMatch(sheet, value, row, col, false);
    } else if (TCellValue::Equals(value, SearchValue) &&
               (!value.IsNumber() || sheet.CellFormatHasDateOrTime(row, col) == SearchWasDateTime)) {
        return OnMatch(sheet, value, row, col, false);
    }
    if (WholeCellOnly) return false;

    const std::u16string text = ValueText(value);
    const std::u16string& wanted = CaseInsensitive ? SearchStringUpper : SearchString;
    if (IndexOfStr(text, wanted, ComparisonMode) < 0) return false;
    // Partial means the text holds more than the wanted string: 12 found in 312 is partial, 12
    // found in 12 is not.
    return OnMatch(sheet, value, row, col, !StringEquals(text, wanted, ComparisonMode));
}

bool TSearch::CheckCell(ISearchSheet& sheet, const TCellValue& value, std::int32_t row, std::int32_t col) {
    // Cleared per cell, so an address is left only by the cell that matched.
    Result = TCellAddress();
    return TSearchOrReplace::CheckCell(sheet, value, row, col);
}

bool TSearch::OnMatch(ISearchSheet&, const TCellValue&, std::int32_t row, std::int32_t col, bool) {
    Result = TCellAddress::Create(row, col);
    return true;
}

TReplace::TReplace(const TCellValue& searchValue, const TCellValue& newValue, bool caseInsensitive,
                   bool searchInFormulas, bool wholeCellOnly, bool dates1904,
                   std::function<void(TReplaceAction&)> onReplace)
    : TSearchOrReplace(searchValue, caseInsensitive, searchInFormulas, wholeCellOnly, dates1904),
      NewValue(newValue.IsDateTime() ? newValue : NormalizeCellValue(newValue, dates1904)),
      NewText(newValue.ToRichString()), OnReplace(std::move(onReplace)) {}

bool TReplace::OnMatch(ISearchSheet& sheet, const TCellValue& value, std::int32_t row, std::int32_t col, bool partial) {
    std::int32_t xf = sheet.GetCellXF(row, col);
    // A formula matched by its cached result is left alone, and so is an empty cell; neither is
    // counted.
    if (value.IsFormula() || value.IsEmpty()) return false;

    TCellValue replacement;
    // A whole match of the same kind takes the new value directly, with no detour through text. A
    // date also fits a cell already formatted as one.
    const bool sameKind = (value.IsBoolean() && NewValue.IsBoolean()) || (value.IsNumber() && NewValue.IsNumber()) ||
                          (NewValue.IsDateTime() && sheet.CellFormatHasDateOrTime(row, col));
    if (!partial && sameKind) {
        replacement = NewValue;
    } else {
        TRichString text = NewText;
        // A partial match changes the found part and keeps the rest: cat to dog turns "cat food"
        // into "dog food".
        if (partial) {
            const TRichString current =
                value.IsString() ? value.AsStringValue() : TRichString::Create(value.ToString());
            text = current.ReplaceFrom(SearchString, NewText.ToString(), CaseInsensitive);
        }
        // Text starting with = goes back as a formula, so replacing A1 by C1 in "=A1+B1" stores
        // the formula "=C1+B1".
        if (!text.ToString().empty() && text.ToString()[0] == u'=')
            replacement = TCellValue(TFormula::Create(text.ToString()));
        else
            replacement = sheet.ConvertStringToCellValue(text, xf);
    }

    bool handled = false;
    // The callback gets the number this replacement will have and may change the format or the
    // value. If it sets Handled the cell is not written here, yet it still counts.
    if (OnReplace) {
        TReplaceAction action(row, col, xf, Count + 1, replacement);
        OnReplace(action);
        xf = action.XF;
        replacement = action.NewValue;
        handled = action.Handled;
    }
    if (!handled) sheet.SetCellValue(row, col, xf, replacement);
    ++Count;
    return false;
}

void SearchRange(ISearchSheet& sheet, const TXlsCellRange& range, const TCellAddress& startCell,
                 TSearchOrReplace& search, bool byColumns) {
    std::int32_t top = 1, left = 1, bottom = sheet.GetRowCount(), right = sheet.GetCellColCount();
    if (range.Valid) {
        top = range.Top;
        left = range.Left;
        bottom = range.Bottom;
        right = range.Right;
    }
    std::int32_t startRow = top, startCol = left;
    // The walk starts one cell after the start cell and wraps at the edge: in B2:D5 by rows, D3
    // leads to B4; by columns, B5 leads to C2.
    if (!startCell.IsNull()) {
        if (byColumns) {
            startRow = startCell.Row + 1;
            startCol = startCell.Col;
            if (startRow > bottom) {
                startRow = top;
                ++startCol;
            }
        } else {
            startRow = startCell.Row;
            startCol = startCell.Col + 1;
            if (startCol > right) {
                ++startRow;
                startCol = left;
            }
        }
    }
    const std::int32_t lastRow = std::min(bottom, sheet.GetRowCount());

    if (!byColumns) {
        for (std::int32_t r = startRow; r <= lastRow; ++r) {
            const std::int32_t count = sheet.ColCountInRow(r);
            // Goes by cell index, so gaps between a row's cells cost nothing. The start column
            // applies to the first row alone; when ColToIndex gives an index past the last, the
            // row is skipped.
            for (std::int32_t i = sheet.ColToIndex(r, r == startRow ? startCol : left); i <= count; ++i) {
                const std::int32_t c = sheet.ColFromIndex(r, i);
                if (c < left) continue;
                if (c > right) break;
                if (search.CheckCell(sheet, sheet.GetCellValueIndexed(r, i), r, c)) return;
            }
        }
        search.Finish();
        return;
    }

    // Columns past the last used one of the rows met in the first two columns end the walk.
    std::int32_t lastUsedCol = 0;
    for (std::int32_t c = startCol, walked = 0; c <= right; ++c, ++walked) {
        // The first column may start below the top, so rows above the start are measured during
        // the second. Only after both is lastUsedCol known for all the rows.
        if (walked >= 2 && c > lastUsedCol) break;
        for (std::int32_t r = walked == 0 ? startRow : top; r <= lastRow; ++r) {
            if (walked < 2) {
                const std::int32_t count = sheet.ColCountInRow(r);
                if (count > 0) lastUsedCol = std::max(lastUsedCol, sheet.ColFromIndex(r, count));
            }
            if (search.CheckCell(sheet, sheet.GetCellValue(r, c), r, c)) return;
        }
    }
    search.Finish();
}

TCellAddress FindInSheet(ISearchSheet& sheet, const TCellValue& searchValue, const TXlsCellRange& range,
                         const TCellAddress& startCell, bool byColumns, bool caseInsensitive, bool searchInFormulas,
                         bool wholeCellOnly) {
    TSearch search(searchValue, caseInsensitive, searchInFormulas, wholeCellOnly, sheet.GetDates1904());
    SearchRange(sheet, range, startCell, search, byColumns);
    return search.Result;
}

std::int32_t ReplaceInSheet(ISearchSheet& sheet, const TCellValue& searchValue, const TCellValue& newValue,
                            const TXlsCellRange& range, bool caseInsensitive, bool searchInFormulas, bool wholeCellOnly,
                            std::function<void(TReplaceAction&)> onReplace) {
    TReplace replace(searchValue, newValue, caseInsensitive, searchInFormulas, wholeCellOnly, sheet.GetDates1904(),
                     std::move(onReplace));
    // A null start address makes the walk begin at the first cell of the range itself.
    SearchRange(sheet, range, TCellAddress(), replace, false);
    return replace.Count;
}

} // namespace sorvelin::engine
